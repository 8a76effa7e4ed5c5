#pragma once
// SAUCE, the record that art editors append to a file after a 0x1A: the file's last 128 bytes,
// "SAUCE00" first. Read without reading the file through, and never from anything but a regular
// file (a FIFO planted under the name is not waited on).
#include <cstdint>
#include <string>

struct SauceRecord {
  bool present = false;
  int dataType = 0, fileType = 0;
  int width = 0;  // character art: the columns it was drawn for (TInfo1); 0 when not given
  // Flags bit 0 on character or binary art: blink is meant as a bright background (iCE colours).
  bool iceColours = false;
  std::string title;         // blanks and NULs at its end taken off
  std::uintmax_t start = 0;  // where the record, or the comment block before it, starts
};

// The record of the file at `path`; not present when there is none or the file cannot be read.
SauceRecord readSauce(const std::string& path);
