#pragma once
// The caller's keys as the door's reads take them. An ANSI key sequence (ESC [ parameters and a
// final byte, or ESC O and its letter) reaches the receive buffer whole, also when its bytes come
// apart (a byte-at-a-time link, a slow modem), as long as no gap between two of its bytes is
// longer than kGapMicros; a lone ESC reaches it once that gap has passed. A purge drops what is
// held and the rest of its sequence as it comes, so a sequence cut by a purge never turns into
// keys of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class KeyAssembler {
 public:
  // 100 ms: a byte every 33 ms at 300 bit/s, one packet of a key on any network link.
  static constexpr std::uint64_t kGapMicros = 100000;
  // A "sequence" longer than this is no key a client sends: its bytes pass as they are.
  static constexpr std::size_t kLongest = 32;

  // Appends to `out` the bytes of `in` that are ready; `now` is the monotonic clock.
  void take(std::string_view in, std::uint64_t now, std::string& out);
  // Once the gap has passed, what is held goes to `out` as it is (a lone ESC, a cut sequence).
  // True when anything went.
  bool expire(std::uint64_t now, std::string& out);
  // Part of a key waits for the rest: the caller has sent something the door will get.
  bool holding() const { return !held_.empty(); }
  std::size_t held() const { return held_.size(); }
  // When expire lets what waits go; ~0 when nothing waits.
  std::uint64_t deadline() const { return state_ == State::Plain ? ~std::uint64_t{0} : deadline_; }
  void purge();

 private:
  enum class State : std::uint8_t { Plain, Escape, Sequence };
  void end(std::string& out);

  State state_ = State::Plain;
  bool discarding_ = false;  // the rest of a sequence a purge cut
  std::string held_;
  std::uint64_t deadline_ = 0;
};
