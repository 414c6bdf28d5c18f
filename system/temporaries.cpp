// The registry of live temporaries and their names, for the replace files of both
// systems.
#include "system/temporaries.h"

#include <atomic>
#include <stdio.h>
#include <string.h>

namespace {

// The registry's head: its next is the most recent live temporary.
Replacement g_live;
char g_tag[16] = "yat";
unsigned long g_process = 0;
unsigned long g_counter = 0;

// The stores before it are done before the stores after it, as a handler sees them.
void Settle() { std::atomic_signal_fence(std::memory_order_seq_cst); }

} // namespace

void NameTemporaries(const char* tag, unsigned long process) {
  snprintf(g_tag, sizeof g_tag, "%s", tag);
  g_process = process;
}

void EnterTemporary(Replacement* replacement) {
  replacement->previous = &g_live;
  replacement->next = g_live.next;
  if (g_live.next != nullptr) g_live.next->previous = replacement;
  Settle();
  g_live.next = replacement;
}

void LeaveTemporary(Replacement* replacement) {
  replacement->previous->next = replacement->next;
  Settle();
  if (replacement->next != nullptr) replacement->next->previous = replacement->previous;
  replacement->next = nullptr;
  replacement->previous = nullptr;
}

Replacement* FirstLiveTemporary() { return g_live.next; }

void ForgetTemporaryName(Replacement* replacement) {
  replacement->named = 0;
  Settle();
}

bool MakeNamedTemporary(Replacement* replacement,
                        TemporaryAttempt (*make)(Replacement* replacement, void* context),
                        void* context) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    ForgetTemporaryName(replacement);
    snprintf(replacement->temp_name, sizeof replacement->temp_name, ".%s-%lu-%lu.tmp", g_tag,
             g_process, g_counter++);
    Settle();
    replacement->named = 1;
    Settle();
    const TemporaryAttempt made = make(replacement, context);
    if (made == kTemporaryMade) return true;
    ForgetTemporaryName(replacement);
    if (made == kTemporaryFailed) break;
  }
  return false;
}
