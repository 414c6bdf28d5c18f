// The alarms counted on their way to libFuzzer's handler.
#include "fuzz/alarms.h"

#include <pthread.h>
#include <stdlib.h>

namespace {

volatile sig_atomic_t g_alarms = 0;
struct sigaction g_fuzzer_alarm;

void CountAlarm(int signal_number, siginfo_t* info, void* context) {
  ++g_alarms;
  // The saved flags tell which form the earlier handler has, since CountAlarm itself always runs
  // in the three-argument form; SIG_DFL and SIG_IGN are not functions to call.
  if (g_fuzzer_alarm.sa_flags & SA_SIGINFO)
    g_fuzzer_alarm.sa_sigaction(signal_number, info, context);
  else if (g_fuzzer_alarm.sa_handler != SIG_DFL && g_fuzzer_alarm.sa_handler != SIG_IGN)
    g_fuzzer_alarm.sa_handler(signal_number);
}

// Blocks or unblocks SIGALRM for the calling thread (and the threads it starts).
void MaskAlarm(int how) {
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  if (pthread_sigmask(how, &alarm, nullptr) != 0) abort();
}

} // namespace

void KeepAlarmsForTheRun() { MaskAlarm(SIG_BLOCK); }

void CountAlarms() {
  // A second pass would save CountAlarm itself as the handler to pass on to, and the next alarm
  // would then call it without end.
  static bool done = false;
  if (done) return;
  done = true;
  MaskAlarm(SIG_UNBLOCK);
  struct sigaction current;
  if (sigaction(SIGALRM, nullptr, &current) != 0) abort();
  const bool caught = (current.sa_flags & SA_SIGINFO)
                          ? current.sa_sigaction != nullptr
                          : current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
  if (!caught) return;
  struct sigaction action = current;
  action.sa_sigaction = CountAlarm;
  // CountAlarm takes three arguments, so SA_SIGINFO must be set; the other flags and the mask stay
  // as they were found.
  action.sa_flags = current.sa_flags | SA_SIGINFO;
  if (sigaction(SIGALRM, &action, &g_fuzzer_alarm) != 0) abort();
}

sig_atomic_t AlarmsSoFar() { return g_alarms; }
