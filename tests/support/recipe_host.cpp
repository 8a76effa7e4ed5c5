#include "support/recipe_host.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "support/log_tally.h"
#include "support/loopback.h"
#include "support/shell.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The recipe's listen backlog and the kernel's caps that the README asks of a host.
constexpr const char* kListenQueues = "sysctl -q -w net.core.somaxconn=16384 net.ipv4.tcp_max_syn_backlog=16384";

}  // namespace

RecipeHost::RecipeHost(const NetNamespace* ns, const std::string& options) {
  fs::copy(VORANTIS_DOOR_DIR, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::remove(dir.path() / "vorantis.log");  // left by an earlier `make run`
  fs::remove(dir.path() / "ansi" / "logo.a2");
  fs::remove(dir.path() / "ansi" / "prompt.a2");
  dir.write("fossil.cfg", "COM1 = stdio telnet\n");
  dir.write("board.sh", "#!/bin/sh\nprintf '" + kGreeting +
                            " %s %s\\r\\n' \"${VORANTIS_CALLER_ADDR-none}\" \"${VORANTIS_CALLER_PORT-none}\"\n");
  fs::permissions(dir.path() / "board.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
  dir.write("vorantis.log", "");
  dir.write("front-door.log", "");

  const bool root = ::geteuid() == 0;
  std::string user;
  if (root) {
    // As vorantis-newdoor --user leaves a door directory: the calls' user may read it all and
    // append to the logs, and change nothing else.
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
      error_ = "no user nobody to run the calls as";
      return;
    }
    user = ",su=nobody";
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    for (const char* log : {"vorantis.log", "front-door.log"}) {
      const std::string file = path(log);
      if (::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) error_ = "cannot give " + file + " to nobody";
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
  }
  if (ns == nullptr) port_ = freeLoopbackPort();
  std::string said;
  if (ns != nullptr && ns->run(kListenQueues, &said) != 0) error_ = "cannot set the listen queues: " + said;
  if (!error_.empty()) return;

  const std::string listen = "TCP-LISTEN:" + std::to_string(port_) +
                             ",reuseaddr,fork,backlog=16384,max-children=10000" +
                             (ns == nullptr ? ",bind=127.0.0.1" : "");
  const std::string exec = "EXEC:" + path("front-door.sh") + " --log " + path("front-door.log") +
                           (options.empty() ? "" : " " + options) + " 1 " + path("board.sh") + ",nofork" + user;
  const std::vector<std::string> argv = {"socat", listen, exec};
  const pid_t pid = ns != nullptr ? ns->spawn(argv, path("socat.txt")) : spawnGroup(argv, path("socat.txt"));
  socat_ = std::make_unique<StartedGroup>(pid);

  // Listening once ss shows the socket: nothing else tells, and a caller's probe would be a call.
  const std::string listening = "ss -Hltn 'sport = :" + std::to_string(port_) + "'";
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    said.clear();
    if (ns != nullptr)
      ns->run(listening, &said);
    else
      said = shellOutput(listening);
    if (!said.empty()) return;
    if (!socat_->running() || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "socat does not listen: " + socatErrors();
}

std::vector<StatusLine> RecipeHost::statusLines() const {
  static const std::regex kLine(R"(front-door: caller=(\S+) outcome=(\S+) status=(\S+)$)");
  std::vector<StatusLine> found;
  std::istringstream lines(frontDoorLog());
  std::smatch m;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, m, kLine)) found.push_back({m[1], m[2], m[3]});
  return found;
}

bool RecipeHost::waitForStatusLines(std::size_t count, int seconds) const {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (statusLines().size() < count) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string wrongInLog(const std::string& log, int n, int logOns) {
  const bench::LogTally tally = bench::tallyLog(log);
  std::map<std::string, int> expected = {{"(empty)", n},
                                         {"[VORANTIS " VORANTIS_VERSION "] 1 ", n},
                                         {"ANSI DETECTED", n},
                                         {"USER CHOOSES TO LOGON", logOns},
                                         {"USER CHOOSES TO LOGOFF", n - logOns}};
  std::erase_if(expected, [](const auto& e) { return e.second == 0; });
  if (tally.torn == 0 && tally.messages == expected) return {};
  return tally.text() + ", for " + std::to_string(n) + " calls of which " + std::to_string(logOns) + " logged on";
}
