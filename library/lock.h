// The library's locks, the system's own (lock_posix.cpp): the first use of a package's
// model, and extraction runs, which take turns.
#ifndef YAT_LIBRARY_LOCK_H
#define YAT_LIBRARY_LOCK_H

#include <stdint.h>

// Storage for the system's lock; InitLock before the first use, EndLock after the last.
struct LibraryLock {
  alignas(16) unsigned char storage[64];
};
void InitLock(LibraryLock* lock);
void EndLock(LibraryLock* lock);
void TakeLock(LibraryLock* lock);
void GiveLock(LibraryLock* lock);

// The one lock of every extraction run of the process.
void TakeRunLock();
void GiveRunLock();

#endif
