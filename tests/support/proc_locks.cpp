#include "support/proc_locks.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

int blockedLockWaiters(ino_t inode) {
  std::ifstream table("/proc/locks");
  if (!table) return -1;
  const std::string mark = ":" + std::to_string(inode) + " ";
  int waiters = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.find("->") != std::string::npos && line.find(mark) != std::string::npos) ++waiters;
  }
  return waiters;
}

bool aWaiterBlocks(ino_t inode) {
  for (int tries = 0; tries < 10000; ++tries) {
    if (blockedLockWaiters(inode) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}
