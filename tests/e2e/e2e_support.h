// Runs a built program the way a user would: in a fresh temporary directory, with
// given standard input, capturing standard output and the exit status.
//
// The program comes from the environment when set: VELKAT names it, VELKAT_RUNNER
// (for instance "wine") is put before it, and VELKAT_CRLF=1 says that its output has
// CR LF line ends, which are turned into LF before comparing.
#ifndef YAT_TESTS_E2E_SUPPORT_H
#define YAT_TESTS_E2E_SUPPORT_H

#include <string>
#include <vector>

namespace e2e {

struct Result {
  int status = -1; // exit status, or -1 when the program did not exit normally
  std::string out; // standard output, line ends normalised to LF
  std::string err; // standard error
};

// A fresh empty directory, removed with everything in it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  void Write(const std::string& name, const std::vector<unsigned char>& bytes) const;
  std::string Read(const std::string& name) const; // "" when absent
  bool Exists(const std::string& name) const;
  std::vector<std::string> List() const; // sorted names of the entries
  static std::vector<std::string> ListOf(const std::string& path);

private:
  std::string path_;
};

// Runs program with args in dir, feeding input on standard input (closed after it).
Result Run(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
           const std::string& input = "");

// Starts program with args in dir, standard output to out_path, and stops it the moment
// a file is created in dir. If dir then holds busy_entries entries (the program is in
// the middle of its work), sends it signal_number, lets it go on and returns true with
// the status that waitpid gave; otherwise lets it finish and returns false.
bool SignalWhileBusy(const std::string& program, const std::vector<std::string>& args,
                     const std::string& dir, const std::string& out_path, size_t busy_entries,
                     int signal_number, int* status);

// The velkat under test and how to start it, from the environment or the build.
std::string VelkatProgram();
// Runs velkat with args in dir, after VELKAT_RUNNER when that is set.
Result Velkat(const std::vector<std::string>& args, const std::string& dir,
              const std::string& input = "");

} // namespace e2e

#endif
