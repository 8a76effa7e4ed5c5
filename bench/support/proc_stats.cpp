/*
 * Reads from /proc what processes cost and which ones are running. A Window samples its processes
 * when it is made and again in end(), then sums the differences. Processes can vanish between two
 * reads, so a failed read gives -1, an empty string or a sample not marked alive instead of an
 * exception.
 */
#include "proc_stats.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {

namespace {

std::string procPath(pid_t pid, const char* file) { return "/proc/" + std::to_string(pid) + "/" + file; }

// The value of a "Name:   value" line of a /proc status-like file, or -1.
long field(const std::string& path, const std::string& name) {
  // The name must start the line and be followed by a colon: "Pss" does not match "Pss_Anon:", nor
  // "voluntary_ctxt_switches" the line that begins with "non".
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, name.size(), name) == 0 && line.size() > name.size() && line[name.size()] == ':')
      return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
  return -1;
}

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ProcSample sample(pid_t pid) {
  ProcSample s;
  std::ifstream sched(procPath(pid, "schedstat"));
  double ns = 0;
  if (!(sched >> ns)) return s;
  const long voluntary = field(procPath(pid, "status"), "voluntary_ctxt_switches");
  const long involuntary = field(procPath(pid, "status"), "nonvoluntary_ctxt_switches");
  // A process that ended after the first read is caught here, before `alive` is set.
  if (voluntary < 0 || involuntary < 0) return s;
  s.cpuSeconds = ns / 1e9;
  s.contextSwitches = voluntary + involuntary;
  s.alive = true;
  return s;
}

long writeCalls(pid_t pid) { return field(procPath(pid, "io"), "syscw"); }
long rssKib(pid_t pid) { return field(procPath(pid, "status"), "VmRSS"); }
long pssKib(pid_t pid) { return field(procPath(pid, "smaps_rollup"), "Pss"); }

Window::Window(std::vector<pid_t> pids) : pids_(std::move(pids)), startSeconds_(monotonicSeconds()) {
  // Goes over `pids_`, since `pids` has been moved from. start_[i] belongs to pids_[i], which
  // end() relies on.
  for (const pid_t pid : pids_) start_.push_back(sample(pid));
}

WindowCost Window::end() const {
  WindowCost cost;
  cost.seconds = monotonicSeconds() - startSeconds_;
  for (std::size_t i = 0; i < pids_.size(); ++i) {
    const ProcSample now = sample(pids_[i]);
    // Without a sample at both ends there is no difference to add, so `processes` can be smaller
    // than the number of pids given.
    if (!now.alive || !start_[i].alive) continue;
    cost.cpuSeconds += now.cpuSeconds - start_[i].cpuSeconds;
    cost.contextSwitches += now.contextSwitches - start_[i].contextSwitches;
    ++cost.processes;
  }
  return cost;
}

namespace {

template <typename Each>
void forEachProcess(Each each) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // The whole name must be a number: "1234" counts, while "self" parses as 0.
    if (pid > 0 && *end == '\0') each(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
}

std::string programOf(pid_t pid) {
  char target[4096];
  // readlink adds no closing zero, so the length comes from `n`. The link of a kernel thread
  // cannot be read and gives an empty string.
  const ssize_t n = ::readlink(procPath(pid, "exe").c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::vector<GroupMember> processGroup(pid_t pgid) {
  std::vector<GroupMember> members;
  forEachProcess([&](pid_t pid) {
    std::ifstream stat(procPath(pid, "stat"));
    std::string line;
    std::getline(stat, line);
    // The program's name stands in brackets and may itself hold spaces or brackets, so the fields
    // are taken after the last one: "42 (a) b) S 1 42" leaves "S 1 42", which is state, parent and
    // group.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return;
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    long parent = 0, group = 0;
    if (!(fields >> state >> parent >> group) || group != pgid) return;
    GroupMember m{pid, programOf(pid), 0};
    // Without a slash, npos + 1 wraps to 0 and the name stays as it is, even when empty.
    m.program = m.program.substr(m.program.rfind('/') + 1);
    if (DIR* fds = ::opendir(procPath(pid, "fd").c_str())) {
      while (const dirent* e = ::readdir(fds))
        if (e->d_name[0] != '.') ++m.openFiles;
      ::closedir(fds);
    }
    members.push_back(m);
  });
  return members;
}

std::vector<pid_t> processesRunning(const std::string& program) {
  std::vector<pid_t> pids;
  forEachProcess([&](pid_t pid) {
    // The link holds a resolved absolute path, so `program` must be one too, with no symbolic
    // links in it.
    if (programOf(pid) == program) pids.push_back(pid);
  });
  return pids;
}

}  // namespace bench
