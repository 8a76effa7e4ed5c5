#pragma once
// The fixed-size byte queues of a link port: its transmit and its receive buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/link_port.h"

// A byte queue that never holds more than its capacity.
class LinkPort::Queue {
 public:
  explicit Queue(std::size_t capacity) : capacity_(capacity) {}
  std::size_t size() const { return bytes_.size() - head_; }
  std::size_t room() const { return capacity_ - size(); }
  bool empty() const { return size() == 0; }
  void push(const char* bytes, std::size_t count) {
    if (head_ > 0 && head_ * 2 >= bytes_.size()) {
      bytes_.erase(0, head_);
      head_ = 0;
    }
    bytes_.append(bytes, std::min(count, room()));
  }
  std::uint8_t pop() {
    const auto byte = static_cast<std::uint8_t>(bytes_[head_]);
    drop(1);
    return byte;
  }
  std::string_view front(std::size_t most) const { return std::string_view(bytes_).substr(head_, most); }
  void drop(std::size_t count) {
    head_ += std::min(count, size());
    if (head_ == bytes_.size()) clear();
  }
  void clear() {
    bytes_.clear();
    head_ = 0;
  }

 private:
  std::size_t capacity_;
  std::string bytes_;
  std::size_t head_ = 0;
};
