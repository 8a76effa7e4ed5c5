// What /proc tells about a process: CPU time, wake-ups and memory.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

struct ProcSample {
  double cpuSeconds = 0;     // user and system time, to the scheduler's nanosecond
  long contextSwitches = 0;  // voluntary and involuntary: each is one wake-up or preemption
  bool alive = false;
};

ProcSample sample(pid_t pid);
long writeCalls(pid_t pid);  // write system calls so far (syscw of /proc/PID/io), or -1
long rssKib(pid_t pid);      // resident set (VmRSS)
long pssKib(pid_t pid);      // proportional set: shared pages split among their users

// Several processes sampled at the start and the end of one window.
struct WindowCost {
  double seconds = 0;
  double cpuSeconds = 0;
  long contextSwitches = 0;
  int processes = 0;  // alive at both ends
  double corePercent() const { return seconds > 0 ? cpuSeconds / seconds * 100 : 0; }
  double wakeupsPerSecondEach() const {
    return seconds > 0 && processes > 0 ? static_cast<double>(contextSwitches) / seconds / processes : 0;
  }
};

class Window {
 public:
  explicit Window(std::vector<pid_t> pids);
  WindowCost end() const;

 private:
  std::vector<pid_t> pids_;
  std::vector<ProcSample> start_;
  double startSeconds_;
};

// The pids of every process whose program file is `program`.
std::vector<pid_t> processesRunning(const std::string& program);

struct GroupMember {
  pid_t pid;
  std::string program;  // the program file's name, without its directory
  int openFiles;
};
// Every process of process group `pgid`.
std::vector<GroupMember> processGroup(pid_t pgid);

}  // namespace bench
