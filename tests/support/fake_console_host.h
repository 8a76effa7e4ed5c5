#pragma once
// A console host for tests: counts what it was asked to do and feeds keys scripted by the test.
// Installed for the object's lifetime.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "display/console.h"

class FakeConsoleHost : public ConsoleHost {
 public:
  FakeConsoleHost() { installConsoleHost(this); }
  ~FakeConsoleHost() override { installConsoleHost(nullptr); }
  FakeConsoleHost(const FakeConsoleHost&) = delete;
  FakeConsoleHost& operator=(const FakeConsoleHost&) = delete;

  int presents = 0;
  int readKeyCalls = 0;
  int beeps = 0;
  std::vector<std::string> endingLines;
  ConsoleScreen lastPresented;
  // Keys handed over at the next readKeys, one batch per call; negative values are extended
  // keys (-scanCode).
  std::deque<std::vector<int>> typed;

  void present(const ConsoleScreen& screen) override {
    ++presents;
    lastPresented = screen;
  }
  void readKeys() override {
    ++readKeyCalls;
    if (typed.empty()) return;
    for (int key : typed.front()) {
      if (key < 0) {
        pressExtendedKey(static_cast<std::uint8_t>(-key));
      } else {
        pressKey(static_cast<std::uint8_t>(key));
      }
    }
    typed.pop_front();
  }
  void beep() override { ++beeps; }
  void showEndingLine(const std::string& line) override { endingLines.push_back(line); }
};
