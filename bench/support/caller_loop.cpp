/*
 * Drives many connections from one thread: run() waits in epoll, reads a ready descriptor once,
 * passes the bytes to the session's received() and then calls its hook. What a session sends goes
 * through encode() to writeRaw(). A telnet session puts libtelnet into both paths, so `seen` holds
 * decoded data while negotiation replies go straight to the socket. The loop keeps bare pointers
 * and uses them in its destructor, so a session must outlive it.
 */
#include "caller_loop.h"

#include <libtelnet.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace bench {

// A failed search leaves `from` alone, so a text split over two reads is found once the rest is
// in. With "abcabc" in `seen`, take("bc") moves `from` from 0 to 3, and a second call to 6.
bool Session::take(std::string_view text) {
  const std::size_t at = std::string_view(seen).find(text, from);
  if (at == std::string_view::npos) return false;
  from = at + text.size();
  return true;
}

void Session::send(std::string_view bytes) {
  std::string wire;
  encode(bytes, wire);
  writeRaw(wire);
}

void Session::readAvailable() {
  char buffer[65536];
  // Bytes taken in here do not call onBytes(). An end met here only stops the reading; run() meets
  // it again and reports it.
  for (ssize_t n; !ended && (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
    lastArrival = Clock::now();
    received(buffer, static_cast<std::size_t>(n));
  }
}

void Session::writeRaw(std::string_view wire) {
  if (wire.empty() || ended) return;
  // A caller's keys are a few bytes: the socket always has room, and a short write is a fault.
  const ssize_t n = ::write(fd, wire.data(), wire.size());
  if (n != static_cast<ssize_t>(wire.size())) failedToSend = true;
}

namespace {

const telnet_telopt_t kClientOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetSession::TelnetSession() : telnet_(telnet_init(kClientOptions, &TelnetSession::onTelnet, 0, this)) {
  if (telnet_ == nullptr) throw std::runtime_error("telnet_init");
}

TelnetSession::~TelnetSession() { telnet_free(telnet_); }

void TelnetSession::onTelnet(telnet_t*, telnet_event_t* event, void* self) {
  auto& session = *static_cast<TelnetSession*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      session.seen.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      // Escaped data and libtelnet's own replies arrive through this same event. `out_` is set
      // only during encode(), so replies raised inside telnet_recv are written at once.
      if (session.out_ != nullptr)
        session.out_->append(event->data.buffer, event->data.size);
      else
        session.writeRaw(std::string_view(event->data.buffer, event->data.size));
      break;
    case TELNET_EV_WILL:
    case TELNET_EV_WONT:
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
      ++session.negotiations;
      break;
    default:
      break;
  }
}

void TelnetSession::received(const char* raw, std::size_t count) { telnet_recv(telnet_, raw, count); }

void TelnetSession::encode(std::string_view bytes, std::string& wire) {
  out_ = &wire;
  telnet_send(telnet_, bytes.data(), bytes.size());
  out_ = nullptr;
}

CallerLoop::CallerLoop() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
  ::signal(SIGPIPE, SIG_IGN);  // a door that has gone is seen as the end of its connection
  if (epoll_ < 0) throw std::runtime_error("epoll_create1");
}

CallerLoop::~CallerLoop() {
  for (Session* s : sessions_)
    if (s->fd >= 0) ::close(s->fd);
  ::close(epoll_);
}

void CallerLoop::add(Session& session) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.ptr = &session;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, session.fd, &event) != 0) throw std::runtime_error("epoll_ctl");
  sessions_.push_back(&session);
}

bool CallerLoop::run(const std::function<bool()>& finished, Clock::time_point deadline) {
  std::vector<epoll_event> events(256);
  while (!finished()) {
    Clock::time_point next = deadline;
    for (const Session* s : sessions_) next = std::min(next, s->due);
    const auto now = Clock::now();
    if (now >= deadline) return false;
    // Rounded up, so 0.3 ms left waits 1 ms instead of spinning on a timeout of 0; a time already
    // past gives 0.
    const auto wait = std::max<long>(0, std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
    const int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), static_cast<int>(wait));
    for (int i = 0; i < ready; ++i) {
      auto& s = *static_cast<Session*>(events[static_cast<std::size_t>(i)].data.ptr);
      char buffer[65536];
      const ssize_t n = ::read(s.fd, buffer, sizeof buffer);
      if (n > 0) {
        s.lastArrival = Clock::now();
        s.received(buffer, static_cast<std::size_t>(n));
        s.onBytes();
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, s.fd, nullptr);
        // Already out of epoll, where an ended connection would stay readable and wake the loop
        // without pause.
        s.ended = true;
        s.notDue();
        s.onEnd();
      }
    }
    const auto after = Clock::now();
    for (Session* s : sessions_)
      if (s->due <= after) {
        // Cleared before the call, because onDue() may ask for a new time.
        s->notDue();
        s->onDue();
      }
  }
  return true;
}

}  // namespace bench
