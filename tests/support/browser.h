#pragma once
// Headless chromium for the end-to-end tests, driven through its DevTools protocol on a pipe
// (--remote-debugging-pipe: JSON messages ended by NUL on descriptors 3 and 4), with one page.
// Each browser has a fresh profile of its own and is ended with the object.
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/temp_dir.h"

class Browser {
 public:
  // Starts the browser on `url`; ok() says whether it came up.
  explicit Browser(const std::string& url);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  bool ok() const { return !session_.empty(); }
  // The value of a JavaScript expression in the page (a promise is awaited); null on an
  // exception or when the browser does not answer.
  nlohmann::json evaluate(const std::string& expression);
  // A key pressed and let go, as the keyboard sends it to the focused element.
  void press(const std::string& key, const std::string& text, int keyCode);

 private:
  // Sends one command and waits for its answer (events in between are dropped).
  nlohmann::json command(const std::string& method, nlohmann::json params, bool inPage = true);

  TempDir profile_;
  pid_t pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  int nextId_ = 1;
  std::string received_;
  std::string session_;
};
