// benchrun: times whole commands, interleaved, and prints one line per command:
//
//   LABEL MEDIAN_MS MIN_MS MAX_RSS_KIB
//
//   benchrun [-r RUNS] [-w WARMUP] [-c CPU] [-d DIR] [-x PATH] [-f DIR] [-t FILE]
//            LABEL PROGRAM ARGS... [--- LABEL PROGRAM ARGS...]...
//
// Each round runs every command once, in turn, so that the load of a shared machine
// falls on all of them alike; the median of the rounds is the figure. -c pins the
// commands to one processor, -d runs them in DIR, -x removes PATH (relative to DIR)
// before every run, so each extraction creates its file afresh; -f runs them in a fresh
// DIR, removed with all it holds and made again before every run (and removed at the
// end), so each extraction of many files starts in a new, empty directory, whose
// removal is not timed. Standard output and
// standard error go to /dev/null. Peak memory is the largest resident set of any run,
// as wait4 reports it (the figure /usr/bin/time -v prints). -t writes every timed run to
// FILE as well, a line for each command, LABEL and its times in the order of the rounds,
// so that a ratio of two commands can be taken round by round (the two ran side by side
// in each round) and its median is not thrown by a round that the machine slowed.
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Command {
  std::string label;
  std::vector<char*> argv;
  std::vector<double> milliseconds;
  long max_rss_kib = 0;
};

struct Options {
  int runs = 11;
  int warmup = 2;
  int cpu = -1;
  const char* dir = nullptr;
  const char* remove = nullptr;
  const char* fresh = nullptr;
  const char* times = nullptr;
};

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int RemoveOne(const char* path, const struct stat*, int, FTW*) { return remove(path); }

// Removes path and everything under it; true when nothing is left there.
bool RemoveTree(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT;
  return nftw(path, RemoveOne, 64, FTW_DEPTH | FTW_PHYS) == 0;
}

// One run; false when the command could not be started or did not exit with 0.
bool RunOnce(const Options& options, Command* command, bool keep) {
  if (options.remove != nullptr) {
    std::string path = options.dir != nullptr ? std::string(options.dir) + "/" : std::string();
    unlink((path + options.remove).c_str());
  }
  if (options.fresh != nullptr && (!RemoveTree(options.fresh) || mkdir(options.fresh, 0755) != 0)) {
    fprintf(stderr, "benchrun: cannot make %s afresh\n", options.fresh);
    return false;
  }
  const double start = Now();
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (options.cpu >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(options.cpu, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    const char* dir = options.fresh != nullptr ? options.fresh : options.dir;
    if (dir != nullptr && chdir(dir) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp(command->argv[0], command->argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return false;
  const double elapsed = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "benchrun: %s failed (status %d)\n", command->label.c_str(), status);
    return false;
  }
  if (keep) {
    command->milliseconds.push_back(elapsed);
    command->max_rss_kib = std::max(command->max_rss_kib, (long)usage.ru_maxrss);
  }
  return true;
}

int Usage() {
  fprintf(stderr, "usage: benchrun [-r RUNS] [-w WARMUP] [-c CPU] [-d DIR] [-x PATH] [-f DIR] "
                  "[-t FILE] LABEL PROGRAM ARGS... [--- LABEL PROGRAM ARGS...]...\n");
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  Options options;
  int at = 1;
  for (; at + 1 < argc && argv[at][0] == '-' && strlen(argv[at]) == 2; at += 2) {
    const char* value = argv[at + 1];
    switch (argv[at][1]) {
    case 'r': options.runs = atoi(value); break;
    case 'w': options.warmup = atoi(value); break;
    case 'c': options.cpu = atoi(value); break;
    case 'd': options.dir = value; break;
    case 'x': options.remove = value; break;
    case 'f': options.fresh = value; break;
    case 't': options.times = value; break;
    default: return Usage();
    }
  }
  std::vector<Command> commands;
  while (at < argc) {
    Command command;
    command.label = argv[at++];
    while (at < argc && strcmp(argv[at], "---") != 0) command.argv.push_back(argv[at++]);
    if (at < argc) ++at;
    if (command.argv.empty()) return Usage();
    command.argv.push_back(nullptr);
    commands.push_back(command);
  }
  if (commands.empty() || options.runs < 1) return Usage();

  for (int round = 0; round < options.warmup + options.runs; ++round)
    for (Command& command : commands)
      if (!RunOnce(options, &command, round >= options.warmup)) return 1;
  if (options.remove != nullptr) {
    std::string path = options.dir != nullptr ? std::string(options.dir) + "/" : std::string();
    unlink((path + options.remove).c_str());
  }
  if (options.fresh != nullptr) RemoveTree(options.fresh);

  if (options.times != nullptr) {
    FILE* times = fopen(options.times, "w");
    if (times == nullptr) {
      fprintf(stderr, "benchrun: cannot write %s\n", options.times);
      return 1;
    }
    for (const Command& command : commands) {
      fputs(command.label.c_str(), times);
      for (double ms : command.milliseconds) fprintf(times, " %.3f", ms);
      fputc('\n', times);
    }
    if (fclose(times) != 0) return 1;
  }

  for (Command& command : commands) {
    std::vector<double>& ms = command.milliseconds;
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    printf("%s %.3f %.3f %ld\n", command.label.c_str(), median, ms[0], command.max_rss_kib);
  }
  return 0;
}
