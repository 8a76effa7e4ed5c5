/*
 * Starts a headless browser as a child process and exchanges JSON messages with it over two pipes,
 * one for each direction. The constructor forks, opens a page and keeps its session id, which
 * later page commands carry. Requests go through command(), which writes one message and reads
 * until the answer with the same id arrives. Bytes read beyond that answer stay in received_ for
 * the next call.
 */
#include "support/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kAnswerMillis = 20000;

// Moves `fd` to `target` in a child about to exec (the descriptors may cross).
void place(int fd, int target) {
  if (fd != target) ::dup2(fd, target);
}

}  // namespace

Browser::Browser(const std::string& url) {
  int in[2], out[2];
  // O_CLOEXEC closes these original ends at the exec; the browser gets the copies that the child
  // makes on 3 and 4.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]), ::close(in[1]);
    return;
  }
  std::vector<std::string> args = {"chromium",
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--remote-debugging-pipe",
                                   "--window-size=800,500",
                                   "--user-data-dir=" + profile_.path().string(),
                                   "about:blank"};
  // The browser's own sandbox cannot run as root.
  if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a killed test leaves no browser behind
    // Above 4 first, so that neither lands on the other's number.
    const int commands = ::fcntl(in[0], F_DUPFD, 10), answers = ::fcntl(out[1], F_DUPFD, 10);
    place(commands, 3);
    place(answers, 4);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
    // The pointers lead into args, which stays alive until the exec; execvp needs the null at the
    // end.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]), ::close(out[1]);
  // With the child's ends closed in the parent, a read reports end of file once no browser process
  // holds the other side.
  toBrowser_ = in[1], fromBrowser_ = out[0];
  if (pid_ < 0) return;
  // These two commands go to the browser itself (inPage false), as there is no session yet. A
  // return before the last line leaves session_ empty, so ok() is false.
  const nlohmann::json target = command("Target.createTarget", {{"url", url}}, false);
  if (!target.contains("targetId")) return;
  const nlohmann::json attached =
      command("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, false);
  if (attached.contains("sessionId")) session_ = attached["sessionId"];
}

Browser::~Browser() {
  if (toBrowser_ >= 0) ::close(toBrowser_);
  if (fromBrowser_ >= 0) ::close(fromBrowser_);
  // pid_ is not positive when no child was started, and kill(-1) would signal every process it may
  // reach. profile_ is destroyed after this body, when the child has already been reaped.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

nlohmann::json Browser::command(const std::string& method, nlohmann::json params, bool inPage) {
  const int id = nextId_++;
  nlohmann::json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (inPage) message["sessionId"] = session_;
  const std::string wire = message.dump() + '\0';
  if (::write(toBrowser_, wire.data(), wire.size()) != static_cast<ssize_t>(wire.size())) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMillis);
  for (;;) {
    for (std::size_t end; (end = received_.find('\0')) != std::string::npos;) {
      // With false a parse failure yields a discarded value, not an exception. Events carry no id
      // and count as 0, which matches no command because ids start at 1. A late answer to a
      // command that timed out is dropped here too.
      nlohmann::json answer = nlohmann::json::parse(received_.substr(0, end), nullptr, false);
      received_.erase(0, end + 1);
      if (answer.is_object() && answer.value("id", 0) == id) return answer.value("result", nlohmann::json());
    }
    // Recomputed each turn against one deadline, so a stream of events cannot stretch the wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fromBrowser_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return nullptr;
    char buffer[65536];
    const ssize_t n = ::read(fromBrowser_, buffer, sizeof buffer);
    if (n <= 0) return nullptr;
    received_.append(buffer, static_cast<std::size_t>(n));
  }
}

nlohmann::json Browser::evaluate(const std::string& expression) {
  const nlohmann::json result =
      command("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (!result.is_object() || result.contains("exceptionDetails") || !result.contains("result")) return nullptr;
  // For 1+1 the inner result holds the value 2, which is returned; undefined has no value member
  // and gives null.
  return result["result"].value("value", nlohmann::json());
}

void Browser::press(const std::string& key, const std::string& text, int keyCode) {
  command("Input.dispatchKeyEvent",
          {{"type", "keyDown"}, {"key", key}, {"text", text}, {"windowsVirtualKeyCode", keyCode}});
  // The text goes with keyDown only, so the character is entered once.
  command("Input.dispatchKeyEvent", {{"type", "keyUp"}, {"key", key}, {"windowsVirtualKeyCode", keyCode}});
}
