// Whole lines among the processes that write one standard output: yats run side by
// side (xargs -P) into one file or pipe each hold a lock of the process's own while a
// line of theirs goes out, so that a line longer than one write, which the kernel keeps
// whole neither in a pipe (past PIPE_BUF) nor between the pieces of a line, never has
// another's line inside it.
//
// The lock is a record lock of the process (POSIX fcntl, F_SETLKW; LockFileEx on
// Windows) on one byte far past any data, of the file or pipe behind standard output:
// not flock's, which belongs to the open file description that the children of xargs
// share, so it would exclude nothing.
#ifndef YAT_YAT_LINES_H
#define YAT_YAT_LINES_H

// Waits for the lock; false where none can be had (a system or file that keeps no
// locks, a pipe on Windows).
bool HoldStandardOutputLines();
void ReleaseStandardOutputLines();

#endif
