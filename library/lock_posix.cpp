// The library's locks on POSIX: pthread mutexes.
#include <pthread.h>

#include "library/lock.h"

// Each LibraryLock is handed to pthreads as a mutex laid over its raw storage, so the storage must
// be at least as large as the system's mutex type; the run lock is one static mutex.
static_assert(sizeof(pthread_mutex_t) <= sizeof(LibraryLock::storage), "a mutex fits");

namespace {

pthread_mutex_t* Mutex(LibraryLock* lock) {
  return reinterpret_cast<pthread_mutex_t*>(lock->storage);
}

// Statically initialised, so it needs no InitLock.
pthread_mutex_t g_runs = PTHREAD_MUTEX_INITIALIZER;

} // namespace

void InitLock(LibraryLock* lock) { pthread_mutex_init(Mutex(lock), nullptr); }
void EndLock(LibraryLock* lock) { pthread_mutex_destroy(Mutex(lock)); }
void TakeLock(LibraryLock* lock) { pthread_mutex_lock(Mutex(lock)); }
void GiveLock(LibraryLock* lock) { pthread_mutex_unlock(Mutex(lock)); }

void TakeRunLock() { pthread_mutex_lock(&g_runs); }
void GiveRunLock() { pthread_mutex_unlock(&g_runs); }
