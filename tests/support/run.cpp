/*
 * Starts programs as child processes for the tests, on pipes or on a pseudo-terminal, and gathers
 * what they print and how they end. The piped run forks, sets up the child's streams and limits
 * before exec, then feeds and drains the pipes in the parent until both outputs close, and only
 * then reaps the child. The terminal functions share a pid and a controlling descriptor: start,
 * read until some text shows as often as needed, then one finishing call, which reaps the pid and
 * closes the descriptor. The velkat helpers build their command from the environment anew at each
 * call and hand it to the piped run.
 */
#include "tests/support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "tests/support/files.h"

namespace support {

namespace {

// Drops a CR only when an LF follows at once, so "a\r\r\n" becomes "a\r\n" and a lone CR, or one
// at the very end, stays.
std::string CrLfToLf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// Runs of spaces count as one separator and there is no quoting, so a word cannot hold a space;
// text of spaces alone gives no words.
std::vector<std::string> SplitWords(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* c = text; *c; ++c) {
    if (*c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += *c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// In a child: program with args, or status 127 when it cannot be started.
[[noreturn]] void Exec(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, which must therefore stay unchanged until execvp has
  // taken them.
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  // _exit, not exit: the child must not run the test process's exit handlers or flush its copied
  // buffers.
  _exit(127);
}

} // namespace

Result Run(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
           const std::string& input, const RunOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
    throw std::runtime_error("pipe failed");
  // A reader that has left: the read end is gone before the run starts.
  const bool out_gone =
      options.out == StreamKind::kReaderGone || options.out == StreamKind::kBrokenPipe;
  if (out_gone) {
    close(out_pipe[0]);
    // The -1 keeps the child's closing loop from closing a number that no longer belongs to this
    // pipe.
    out_pipe[0] = -1;
  }
  fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Each stream is put in place from a descriptor above 2, then the spares go.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    const auto place = [full](StreamKind kind, int fd, int pipe_end) {
      if (kind == StreamKind::kClosed)
        close(fd);
      else
        dup2(kind == StreamKind::kFull ? full : pipe_end, fd);
    };
    place(options.in, 0, in_pipe[0]);
    place(options.out, 1, out_pipe[1]);
    place(options.err, 2, err_pipe[1]);
    // A write end of the input pipe left open in the child would keep the program from ever seeing
    // the end of its input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      if (fd > 2) close(fd);
    // Exec keeps an ignored signal ignored. The default has to be put back explicitly because the
    // parent ignores SIGPIPE from its first run on, and a fork inherits that.
    if (out_gone) signal(SIGPIPE, options.out == StreamKind::kReaderGone ? SIG_IGN : SIG_DFL);
    // Set-up failures have statuses of their own: 126 for the directory, 125 for a limit, 127 for
    // the exec. A relative program path with a slash is resolved from dir, since the exec comes
    // after this.
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (options.file_size >= 0) {
      const struct rlimit limit = {(rlim_t)options.file_size, (rlim_t)options.file_size};
      signal(SIGXFSZ, options.size_signal ? SIG_DFL : SIG_IGN); // kept across exec
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    if (options.address_space >= 0) {
      const struct rlimit limit = {(rlim_t)options.address_space, (rlim_t)options.address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    Exec(program, args);
  }
  // The parent's copies of the child's ends must go, or the reads below would never meet the end
  // of the output.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // A program may end without reading its input; the write then fails and closes the input instead
  // of killing the test process. This stays in force after the run.
  signal(SIGPIPE, SIG_IGN);

  Result result;
  size_t written = 0;
  if (input.empty()) close(in_pipe[1]);
  bool in_open = !input.empty();
  bool out_open = !out_gone, err_open = true;
  // Output and error are polled together, so a program that fills one pipe is not stuck while the
  // other is being read. The loop ends when both are closed, which a helper that inherited them
  // can delay beyond the program's own end.
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_open) fds[n++] = {in_pipe[1], POLLOUT, 0};
    if (poll(fds, n, -1) < 0) continue;
    for (int i = 0; i < n; ++i) {
      // A hang-up sets revents too, so a closed pipe without data still reaches the read, which
      // returns 0 and retires it.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_pipe[1]) {
        const ssize_t put = write(in_pipe[1], input.data() + written, input.size() - written);
        if (put > 0) written += (size_t)put;
        if (put < 0 || written == input.size()) {
          close(in_pipe[1]);
          in_open = false;
        }
        continue;
      }
      char chunk[65536];
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      std::string& sink = fds[i].fd == out_pipe[0] ? result.out : result.err;
      if (got > 0) {
        sink.append(chunk, (size_t)got);
      } else {
        close(fds[i].fd);
        (fds[i].fd == out_pipe[0] ? out_open : err_open) = false;
      }
    }
  }
  // The program may have closed both outputs while still reading; without this end of input the
  // wait below could last forever.
  if (in_open) close(in_pipe[1]);
  int status = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  // An exit with 3 gives status 3 and signal 0; a death by SIGKILL gives status -1 and signal 9.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.peak_rss_kib = usage.ru_maxrss;
  const char* crlf = getenv("VELKAT_CRLF");
  if (crlf != nullptr && strcmp(crlf, "1") == 0) {
    result.out = CrLfToLf(result.out);
    result.err = CrLfToLf(result.err);
  }
  return result;
}

bool SignalWhileBusy(const std::string& program, const std::vector<std::string>& args,
                     const std::string& dir, const std::string& out_path, size_t busy_entries,
                     int signal_number, int* status) {
  // The watch is set before the fork, so even the child's first file cannot slip by. Creating
  // out_path inside dir would itself be the awaited event.
  const int watch = inotify_init1(IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, dir.c_str(), IN_CREATE) < 0)
    throw std::runtime_error("inotify failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || freopen(out_path.c_str(), "w", stdout) == nullptr) _exit(126);
    Exec(program, args);
  }
  pollfd created = {watch, POLLIN, 0};
  // After 20 seconds without a new file nothing is stopped, and the wait below lasts until the
  // program ends. WUNTRACED makes that wait return for a stop as well as for an end.
  if (poll(&created, 1, 20000) == 1) kill(pid, SIGSTOP);
  close(watch);
  waitpid(pid, status, WUNTRACED);
  bool busy = false;
  if (WIFSTOPPED(*status)) {
    // The count is taken while the program is stopped, so it cannot change the directory
    // meanwhile. A signal sent now stays pending and takes effect as SIGCONT wakes the program,
    // before it does more work.
    busy = ListDirectory(dir).size() == busy_entries;
    if (busy) kill(pid, signal_number);
    kill(pid, SIGCONT);
    waitpid(pid, status, 0);
  }
  return busy;
}

pid_t StartOnTerminal(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir, int* master, unsigned short columns) {
  winsize size = {24, columns, 0, 0};
  // Without a column count the terminal keeps its default size; otherwise it has 24 rows.
  const pid_t pid = forkpty(master, nullptr, nullptr, columns > 0 ? &size : nullptr);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    Exec(program, args);
  }
  return pid;
}

bool ReadScreenUntil(int master, const std::function<bool(const std::string&)>& seen,
                     std::string* screen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The whole of *screen is tested, earlier text included, so this may return without reading; a
  // read can also take in more than what was waited for. Polling in slices of 100 ms lets the
  // deadline be noticed on a silent terminal.
  while (!seen(*screen)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd ready = {master, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) return false;
    screen->append(chunk, (size_t)got);
  }
  return true;
}

bool ReadScreenUntil(int master, const std::string& text, std::string* screen) {
  return ReadScreenUntil(
      master, [&](const std::string& shown) { return shown.find(text) != std::string::npos; },
      screen);
}

int FinishOnTerminal(pid_t pid, int master, std::string* screen) {
  for (;;) {
    char chunk[4096];
    // Reading comes before waiting, as a program blocked on a full terminal would never end. On
    // Linux the read fails with EIO once the last user of the terminal has closed it, so an error
    // is the normal end here.
    const ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) break;
    screen->append(chunk, (size_t)got);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return status;
}

int FinishProgramOnTerminal(pid_t pid, int master, int seconds, std::string* screen) {
  int status = 0;
  bool exited = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready = {master, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0) {
      char chunk[4096];
      const ssize_t got = read(master, chunk, sizeof chunk);
      if (got <= 0) break;
      screen->append(chunk, (size_t)got);
    } else if (exited) {
      // The program's end is looked for only when the terminal is quiet, and one more quiet 100 ms
      // is then needed, so its last output is still collected.
      break;
    } else {
      exited = waitpid(pid, &status, WNOHANG) == pid;
    }
  }
  // Once reaped, the pid may belong to another process, so it is neither signalled nor waited for
  // again.
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  return status;
}

std::vector<std::string> ScreenLines(const std::string& bytes, size_t columns) {
  std::vector<std::string> lines(1);
  size_t column = 0;
  for (const char c : bytes) {
    if (c == '\b') {
      if (column > 0) --column;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      // The wrap waits for the next character: with 3 columns "abcd" gives "abc" and "d", but
      // "abc\n" gives "abc" and one empty line, not two. Each byte takes one column.
      if (columns > 0 && column == columns) {
        lines.emplace_back();
        column = 0;
      }
      std::string& line = lines.back();
      if (column < line.size())
        line[column] = c;
      else
        line.append(column - line.size(), ' ').push_back(c);
      ++column;
    }
  }
  // For a line of blanks the search gives npos, and npos + 1 wraps to 0, which erases the whole
  // line.
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

std::string BuiltVelkat() { return VELKAT_PATH; }

std::string VelkatProgram() {
  const char* program = getenv("VELKAT");
  // A VELKAT that is set but empty counts as not set.
  return program != nullptr && *program ? program : BuiltVelkat();
}

std::vector<std::string> VelkatCommand() {
  const char* runner = getenv("VELKAT_RUNNER");
  std::vector<std::string> words =
      runner != nullptr ? SplitWords(runner) : std::vector<std::string>();
  // The program is added unsplit, so its path may hold spaces, and the command always has at least
  // one word.
  words.push_back(VelkatProgram());
  return words;
}

bool UnderRunner() { return getenv("VELKAT_RUNNER") != nullptr; }

bool UnderWindows() {
  const char* windows = getenv("VELKAT_WINDOWS");
  return windows != nullptr && strcmp(windows, "1") == 0;
}

Result Velkat(const std::vector<std::string>& args, const std::string& dir,
              const std::string& input, const RunOptions& options) {
  std::vector<std::string> words = VelkatCommand();
  words.insert(words.end(), args.begin(), args.end());
  // With the runner "wine" and the argument "x", Run gets "wine" as the program and the velkat
  // path and "x" as its arguments. The first word is copied before the erase removes it.
  const std::string program = words.front();
  words.erase(words.begin());
  return Run(program, words, dir, input, options);
}

} // namespace support
