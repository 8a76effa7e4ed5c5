#include "serial/key_assembler.h"

namespace {

constexpr char kEscape = 27;

bool parameterOrIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x3F; }
bool finalByte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

void KeyAssembler::end(std::string& out) {
  if (!discarding_) out += held_;
  held_.clear();
  discarding_ = false;
  state_ = State::Plain;
}

bool KeyAssembler::expire(std::uint64_t now, std::string& out) {
  if (state_ == State::Plain || now < deadline_) return false;
  const bool any = !held_.empty();
  end(out);
  return any;
}

void KeyAssembler::purge() {
  held_.clear();
  if (state_ != State::Plain) discarding_ = true;
}

void KeyAssembler::take(std::string_view in, std::uint64_t now, std::string& out) {
  expire(now, out);
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    const auto keep = [&] {
      if (!discarding_) held_ += static_cast<char>(c);
      deadline_ = now + kGapMicros;
      ++i;
    };
    switch (state_) {
      case State::Plain:
        if (c == kEscape) {
          state_ = State::Escape;
          keep();
        } else {
          out += static_cast<char>(c);
          ++i;
        }
        break;
      case State::Escape:
        if (c == '[' || c == 'O') {
          state_ = State::Sequence;
          keep();
        } else {
          end(out);  // ESC and something else: the ESC is a key of its own; the byte is looked at again
        }
        break;
      case State::Sequence:
        if (finalByte(c)) {
          keep();
          end(out);
        } else if (parameterOrIntermediate(c) && held_.size() + 1 < kLongest) {
          keep();
        } else {
          end(out);  // not part of a key: what was held passes as it is, the byte is looked at again
        }
        break;
    }
  }
}
