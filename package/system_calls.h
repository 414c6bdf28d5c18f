// The package library's calls into the operating system, one file per system
// (system_calls_posix.cpp, system_calls_win32.cpp): the file under a stream, and large
// pages for the arena's blocks.
#ifndef YAT_PACKAGE_SYSTEM_CALLS_H
#define YAT_PACKAGE_SYSTEM_CALLS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Sets the position of file, opened in binary mode, from its start: 0 on success.
int SeekFile(FILE* file, int64_t position);
// Whether the file can be positioned in at all: not a pipe or a terminal.
bool FileCanBePositioned(FILE* file);
// The descriptor beneath the FILE.
int FileDescriptorOf(FILE* file);
// The size of a regular file; -1 for anything else, or when it cannot be had.
int64_t RegularFileSize(FILE* file);

// The size of the large pages that a block can be asked to live on, 0 where the system
// takes no such advice.
size_t LargePageSize();
// Asks that the size bytes at at (both multiples of LargePageSize) live on large pages.
void AdviseLargePages(void* at, size_t size);

#endif
