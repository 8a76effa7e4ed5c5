// Many callers driven by one thread: each connection is a Session with its own script, woken by
// the bytes that reach it, by its end, or by a time it asked for; the loop sleeps in epoll_wait
// until one of those comes.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace bench {

using Clock = std::chrono::steady_clock;

class Session {
 public:
  virtual ~Session() = default;

  int fd = -1;           // owned: closed by the loop at the end
  std::string seen;      // every byte the door sent, as data
  std::size_t from = 0;  // where the next search starts
  bool ended = false;    // the connection has ended
  bool failedToSend = false;
  Clock::time_point lastArrival{};
  Clock::time_point due = Clock::time_point::max();

  // True when `text` has come after the last text taken; the search then goes on after it.
  bool take(std::string_view text);
  void send(std::string_view bytes);
  // Takes in whatever has already reached the caller's end, without waiting (for a socket): what
  // `seen` holds afterwards was sent before anything the caller sends now can have been read.
  void readAvailable();
  void dueIn(double ms) { due = Clock::now() + std::chrono::microseconds(static_cast<long>(ms * 1000)); }
  void notDue() { due = Clock::time_point::max(); }

  virtual void onBytes() {}  // `seen` has grown
  virtual void onDue() {}    // the time asked for has come
  virtual void onEnd() {}    // the door's side closed the connection

 protected:
  virtual void received(const char* raw, std::size_t count) { seen.append(raw, count); }
  virtual void encode(std::string_view bytes, std::string& wire) { wire.append(bytes); }
  void writeRaw(std::string_view wire);
  friend class CallerLoop;
};

// A telnet client: agrees to the door's character mode, echo and 8-bit data and takes the
// protocol out of what it received.
class TelnetSession : public Session {
 public:
  TelnetSession();
  ~TelnetSession() override;
  int negotiations = 0;  // negotiation commands the door sent

 protected:
  void received(const char* raw, std::size_t count) override;
  void encode(std::string_view bytes, std::string& wire) override;

 private:
  static void onTelnet(telnet_t*, telnet_event_t* event, void* self);
  telnet_t* telnet_;
  std::string* out_ = nullptr;
};

class CallerLoop {
 public:
  CallerLoop();
  ~CallerLoop();
  CallerLoop(const CallerLoop&) = delete;
  CallerLoop& operator=(const CallerLoop&) = delete;

  void add(Session& session);  // session.fd set (a connection may still be in progress)
  // Serves the sessions until `finished` says so (asked after every event) or `deadline`;
  // false at the deadline.
  bool run(const std::function<bool()>& finished, Clock::time_point deadline);

 private:
  int epoll_;
  std::vector<Session*> sessions_;
};

}  // namespace bench
