#pragma once
// Whether a process waits blocked in the kernel for a lock on a file: the "->" lines of
// /proc/locks. Nothing tells when another process starts to wait, so the table is read again
// every millisecond.
#include <sys/types.h>

// How many lock requests on `inode` wait blocked now; -1 when the table cannot be read.
int blockedLockWaiters(ino_t inode);
// Whether a lock request on `inode` comes to wait blocked within 10 s.
bool aWaiterBlocks(ino_t inode);
