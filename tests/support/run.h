// Programs run the way a user runs them: in a given directory, with given standard
// input, their standard output, standard error and exit status captured.
//
// velkat comes from the environment when set: VELKAT names it, VELKAT_RUNNER (for
// instance "wine") is put before it, VELKAT_CRLF=1 says that its output has CR LF line
// ends, which are turned into LF before comparing, and VELKAT_WINDOWS=1 that it is a
// Windows program.
#ifndef YAT_TESTS_SUPPORT_RUN_H
#define YAT_TESTS_SUPPORT_RUN_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace support {

struct Result {
  int status = -1;       // exit status, or -1 when the program did not exit normally
  int signal = 0;        // the signal that ended it, 0 when it exited
  std::string out;       // standard output, line ends normalised to LF under VELKAT_CRLF=1
  std::string err;       // standard error, the same
  long peak_rss_kib = 0; // the program's peak resident set
};

// What a standard stream of a run is.
enum class StreamKind {
  kPipe,       // a pipe to the test: input fed, output captured
  kClosed,     // no descriptor at all
  kFull,       // /dev/full, where every write fails
  kReaderGone, // output: a pipe whose reader has left, with SIGPIPE ignored
  kBrokenPipe, // output: the same with SIGPIPE as it comes, so that a write ends the run
};

// How a run is started. With file_size >= 0 the program may write no file beyond that
// many bytes; a write past it fails, or, with size_signal, raises SIGXFSZ as the
// signal's default would have it. With address_space >= 0 it may map no more than that
// many bytes. Its standard streams are pipes unless given otherwise.
struct RunOptions {
  long file_size = -1;
  bool size_signal = false;
  long long address_space = -1;
  StreamKind in = StreamKind::kPipe;
  StreamKind out = StreamKind::kPipe;
  StreamKind err = StreamKind::kPipe;
};

// Runs program (looked up in PATH when it has no slash) with args in dir, feeding input
// on standard input (closed after it).
Result Run(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
           const std::string& input = "", const RunOptions& options = RunOptions());

// Starts program with args in dir, standard output to out_path, and stops it the moment
// a file is created in dir. If dir then holds busy_entries entries (the program is in
// the middle of its work), sends it signal_number, lets it go on and returns true with
// the status that waitpid gave; otherwise lets it finish and returns false.
bool SignalWhileBusy(const std::string& program, const std::vector<std::string>& args,
                     const std::string& dir, const std::string& out_path, size_t busy_entries,
                     int signal_number, int* status);

// Starts program (looked up in PATH when it has no slash) with args in dir on a new
// pseudo-terminal whose controlling side goes to *master, of columns columns where that
// is given (a console under Wine takes the terminal's size); -1 when it cannot.
pid_t StartOnTerminal(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir, int* master, unsigned short columns = 0);
// Adds what the terminal shows to *screen until seen(*screen) holds, for at most 20
// seconds; false when it never does or the terminal closes first.
bool ReadScreenUntil(int master, const std::function<bool(const std::string&)>& seen,
                     std::string* screen);
bool ReadScreenUntil(int master, const std::string& text, std::string* screen);
// Adds what the terminal shows to *screen until the program started on it ends, then
// closes master and returns the status that waitpid gave.
int FinishOnTerminal(pid_t pid, int master, std::string* screen);
// The same for a program whose helpers may keep the terminal open (Wine's): the end of
// the program, not of the terminal, ends the reading; after seconds it is killed.
int FinishProgramOnTerminal(pid_t pid, int master, int seconds, std::string* screen);
// The lines a terminal of columns columns (0: no edge) shows for the bytes it was sent:
// a character at the edge goes to the start of the next line, a backspace moves back but
// never past the start of a line, a carriage return goes to that start, anything else is
// written over what is there. Blanks at the end of a line look like nothing and are
// dropped.
std::vector<std::string> ScreenLines(const std::string& bytes, size_t columns = 0);

// The velkat of this build.
std::string BuiltVelkat();
// The velkat under test: VELKAT when set, else the one of this build.
std::string VelkatProgram();
// The command that runs it: the words of VELKAT_RUNNER when that is set, then the program.
std::vector<std::string> VelkatCommand();
// Whether it runs under VELKAT_RUNNER (Wine), and whether it is a Windows program.
bool UnderRunner();
bool UnderWindows();
// Runs velkat with args in dir, after VELKAT_RUNNER when that is set.
Result Velkat(const std::vector<std::string>& args, const std::string& dir,
              const std::string& input = "", const RunOptions& options = RunOptions());

} // namespace support

#endif
