// What the replace files of both systems share: the registry of live temporaries that
// a handler walks, and the temporaries' names. Included by replace_*.cpp alone.
#ifndef YAT_SYSTEM_TEMPORARIES_H
#define YAT_SYSTEM_TEMPORARIES_H

#include "system/replace.h"

// The process's tag and number in the names that come after.
void NameTemporaries(const char* tag, unsigned long process);

// The registry. Enter and Leave keep it whole at every store for a handler that
// interrupts them on the same thread (a signal): a record is seen by the walk from
// FirstLiveTemporary through next only once its links are set, and no longer from the
// first store of its removal. A handler on another thread (a console event) needs the
// caller's lock around them.
void EnterTemporary(Replacement* replacement);
void LeaveTemporary(Replacement* replacement);
Replacement* FirstLiveTemporary();

enum TemporaryAttempt { kTemporaryMade, kTemporaryNameTaken, kTemporaryFailed };
// Tries fresh names in the replacement's folder, at most 100 of them, until make
// (given each one in replacement->temp_name) makes the file or fails otherwise than by
// finding the name taken. Each name counts as named (a signal removes it) from before
// make is called, so that a signal in between cannot leave the file behind; what a
// handler may remove then is a name that only this process makes (at worst one that
// an earlier process of the same number left behind). True when the file was made;
// otherwise the record is no longer named.
bool MakeNamedTemporary(Replacement* replacement,
                        TemporaryAttempt (*make)(Replacement* replacement, void* context),
                        void* context);
// The name is no file of this run any more: a signal leaves it alone.
void ForgetTemporaryName(Replacement* replacement);

#endif
