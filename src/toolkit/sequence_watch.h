#pragma once
// Watches the escape sequences of one file as the door's interpreter takes them, for those that
// art tools write and the door reads otherwise than an xterm-style terminal (PuTTY, xterm.js,
// most modern terminals): a sequence the door does not know is drawn as text on its screen (as on
// a DOS-style terminal), a bright colour it does not know is ignored. The door's own state says
// what it did; the sequence as the tool wrote it (ECMA-48: ESC, "[", parameters, a final byte in
// 0x40-0x7E) names the tool.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "toolkit/finding.h"

class SequenceWatch {
 public:
  // Around each byte the interpreter is given: before, then after it.
  void before(std::uint8_t byte);
  void after(std::uint8_t byte, int line);
  // The final character of the command the door ran at the last byte (A, H, m, ...), or 0.
  std::uint8_t command() const { return command_; }
  // The door's whole screen was cleared: the text it drew for sequences so far is gone, and
  // nobody sees it (a file that starts with ESC[?7h or ESC[?33h, then ESC[2J).
  void screenCleared() { drawn_.clear(); }
  // One finding for each kind of sequence met, at its first line, saying how many there were.
  std::vector<Finding> findings(const std::string& path) const;

 private:
  struct Seen {
    int count = 0;
    int line = 0;
    std::string written;  // the first one, as written
    std::string shown;    // what the door drew for it
  };
  void conclude(bool complete);

  // The door's side, from its pending sequence.
  std::size_t pendingBefore_ = 0;
  std::uint8_t willRun_ = 0;    // the command the byte completes, if the door collected one
  bool parameterText_ = false;  // it has a parameter of three digits, which the door draws as text
  std::uint8_t command_ = 0;
  // The sequence as written, while one is open.
  bool open_ = false;
  std::string raw_;
  int rawLine_ = 0;
  bool drewText_ = false;  // the door drew part of it as text
  std::string shown_;
  // Keyed by what the door did and which tool writes it; those drawn as text, since the last clear.
  std::map<std::pair<int, int>, Seen> seen_;
  std::map<std::pair<int, int>, Seen> drawn_;
};
