#pragma once
// Small shell helpers for the end-to-end tests that drive real programs (tmux, socat, telnet).
#include <string>

// True when `tool` is on the PATH.
bool installed(const std::string& tool);
// Runs `command` through the shell and returns what it wrote to standard output.
std::string shellOutput(const std::string& command);
// `text` quoted for the shell as one word.
std::string shellQuoted(const std::string& text);
