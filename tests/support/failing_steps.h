// Every step of a run failing in turn: a run with nothing failing counts its steps
// (allocations, reads, seeks), then the run is made once more for each of them with
// that one failing, and after each the test sees that nothing was left behind.
//
// A header for the GoogleTest suites only, so that the test-support library itself
// needs no GoogleTest.
#ifndef YAT_TESTS_SUPPORT_FAILING_STEPS_H
#define YAT_TESTS_SUPPORT_FAILING_STEPS_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace support {

// A kind of step that a test can make fail, through the controls of the seam that takes
// the steps: the allocation seams, the stream's and the stand-in's test controls.
struct FaultSeam {
  std::string step;                  // what a step is, for the messages: "allocation"
  std::function<void(long)> fail_at; // the n-th step from now fails, once; negative: none
  std::function<long()> taken;       // steps taken so far; empty where the count is given
  std::function<long()> held;        // what a run must give back (live blocks); may be empty
};

// A run of the test: run(-1) with nothing failing, run(n) with step n failing.
using FaultRun = std::function<void(long n)>;

// Makes run(n) for each n below count with step n failing, each after prepare (neither
// counted nor failing) when it is given, and checks that held() is back where it was.
inline void FailEachStep(const FaultSeam& seam, long count, const FaultRun& run,
                         const std::function<void()>& prepare = nullptr) {
  for (long n = 0; n < count && !::testing::Test::HasFatalFailure(); ++n) {
    SCOPED_TRACE(seam.step + " " + std::to_string(n));
    if (prepare) prepare();
    const long held = seam.held ? seam.held() : 0;
    seam.fail_at(n);
    run(n);
    seam.fail_at(-1);
    if (seam.held) {
      EXPECT_EQ(seam.held(), held) << "left behind";
    }
  }
}

// Makes run(-1) with nothing failing and returns the steps it took.
inline long CountSteps(const FaultSeam& seam, const FaultRun& run,
                       const std::function<void()>& prepare = nullptr) {
  if (prepare) prepare();
  const long before = seam.taken();
  run(-1);
  return seam.taken() - before;
}

// Both: the clean run, then each of its steps failing in turn (none when the clean run
// failed fatally). Returns the count.
inline long FailEachStepInTurn(const FaultSeam& seam, const FaultRun& run,
                               const std::function<void()>& prepare = nullptr) {
  const long count = CountSteps(seam, run, prepare);
  if (!::testing::Test::HasFatalFailure()) FailEachStep(seam, count, run, prepare);
  return count;
}

} // namespace support

#endif
