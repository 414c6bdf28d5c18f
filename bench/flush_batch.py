#!/usr/bin/env python3
"""The two ways the replace unit can flush a batch of small files without syncfs.

Writes 1,000 files of 100 bytes in the current folder, then either flushes each in
turn (fsync) or starts the write-back of all (sync_file_range with
SYNC_FILE_RANGE_WRITE) before it waits for each (fsync), as FlushReplacements does;
ROUNDS rounds of both, in turn, and prints the medians. Not part of make bench: run it
in a scratch folder on the file system to judge.

    python3 bench/flush_batch.py ROUNDS
"""
import ctypes
import os
import statistics
import sys
import time

libc = ctypes.CDLL(None, use_errno=True)
SYNC_FILE_RANGE_WRITE = 2


def flush(started_first):
    fds = []
    for i in range(1000):
        fd = os.open(f"f{i}", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.write(fd, os.urandom(100))
        fds.append(fd)
    start = time.perf_counter()
    if started_first:
        for fd in fds:
            libc.sync_file_range(fd, ctypes.c_longlong(0), ctypes.c_longlong(0),
                                 SYNC_FILE_RANGE_WRITE)
    for fd in fds:
        os.fsync(fd)
    took = time.perf_counter() - start
    for fd in fds:
        os.close(fd)
    return took


each, batch = [], []
for _ in range(int(sys.argv[1])):
    each.append(flush(False))
    batch.append(flush(True))
print(f"fsync each {statistics.median(each) * 1000:.0f} ms, "
      f"write-back started first {statistics.median(batch) * 1000:.0f} ms, "
      f"ratio {statistics.median(batch) / statistics.median(each):.2f}")
