// libFuzzer's timer raises SIGALRM every few seconds, which libFuzzer catches and returns
// from. The replace unit cannot know that a caught signal will not end the process: it
// removes its temporaries and hands the signal on, and the run, going on, fails. A target
// that runs yat extract counts the alarms on their way to libFuzzer's handler, so that it
// holds a run that one came through only to what such a run still promises.
#ifndef YAT_FUZZ_ALARMS_H
#define YAT_FUZZ_ALARMS_H

#include <signal.h>

// yat extract runs on one thread, which every signal comes to, and the replace unit holds
// them back on it for the instant a file is made. libFuzzer's timer signal, sent to the
// process, could also go to libFuzzer's own thread (the one that watches the memory),
// whose handler would then walk the live temporaries while the run changes them. Called
// in LLVMFuzzerInitialize, before libFuzzer starts that thread, this blocks SIGALRM for
// the threads to come; CountAlarms takes it back for the run's thread.
void KeepAlarmsForTheRun();
// Starts the count, once, at the first input: libFuzzer sets its timer after
// LLVMFuzzerInitialize. Without a timer (a handler of its own) nothing is counted.
void CountAlarms();
// The alarms counted so far.
sig_atomic_t AlarmsSoFar();

#endif
