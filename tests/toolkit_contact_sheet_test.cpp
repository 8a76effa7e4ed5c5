// The contact sheet as a sysop reads it: valid UTF-8 whatever the art and the names hold, each
// note once, the iCE hint, and the callers' pictures beside the door's where they differ.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/door_fixture.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "toolkit/contact_sheet.h"
#include "toolkit/door_check.h"
#include "toolkit/preview.h"

namespace {

// Python's strict decoder, not ours, says whether the page is UTF-8.
bool validUtf8(const std::string& text) {
  TempDir dir;
  dir.write("page", text);
  return shellOutput("/usr/bin/python3 -c 'import sys; open(sys.argv[1], \"rb\").read().decode(\"utf-8\"); "
                     "print(\"valid\")' " +
                     shellQuoted(dir.prefix() + "page") + " 2>&1") == "valid\n";
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every byte a file can hold, as art.
std::string everyByte() {
  std::string art = "\x1b[2J";
  for (int byte = 0; byte < 256; ++byte)
    if (byte != 0x1A) art += static_cast<char>(byte);
  return art + "\r\n";
}

TEST(ContactSheetTest, IsValidUtf8WhateverTheFilesAndNamesHold) {
  DoorFixture door;
  door.writeMinimalDoor();
  door.write("ansi/logo.a1", everyByte());
  door.write("ansi/prompt.a1", "1\r\n" + everyByte().substr(4, 60) + "\r\n");
  const std::vector<PreviewScreen> screens = drawPreview(door.directory());
  const std::string sheet = contactSheet(screens, checkDoor(door.directory()));
  EXPECT_TRUE(validUtf8(sheet));
  EXPECT_NE(sheet.find("<meta charset=\"utf-8\">"), std::string::npos);

  // A name or a message that is not UTF-8 shows its bytes as \xNN; well-formed UTF-8 stays as
  // it is.
  PreviewScreen screen;
  screen.name = "theme-1-prompt-1";
  screen.theme = 1;
  screen.files = {"ansi/l\xf6go.a1", "ansi/pr\xc3\xb6mpt.a1"};
  const Finding finding{"ansi/l\xf6go.a1", 0, Severity::Warning, "quoted \"\xb0\xb1\xe2\x96\x93\""};
  const std::string named = contactSheet({screen}, {finding});
  EXPECT_TRUE(validUtf8(named));
  EXPECT_NE(named.find("ansi/l\\xF6go.a1, ansi/pr\xc3\xb6mpt.a1"), std::string::npos) << named;
  EXPECT_NE(named.find("quoted &quot;\\xB0\\xB1\u2593&quot;"), std::string::npos) << named;
  EXPECT_EQ(pageText(std::string("\x1b[\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf")), "\\x1B[\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80\\xC0\\xAF");
}

// iCE colours asked for in the SAUCE record (flags bit 0), after its 0x1A.
std::string withIceSauce(const std::string& art) {
  std::string record = "SAUCE00" + std::string(87, ' ') + std::string{'\x01', '\x01', '\x50', '\0', '\x19', '\0'};
  record += std::string(5, '\0') + '\x01' + std::string(22, '\0');
  return art + '\x1a' + record;
}

TEST(ContactSheetTest, SaysWhatRepeatsOnce) {
  DoorFixture door;
  door.writeMinimalDoor();
  door.write("ansi/logo.a1", withIceSauce("\x1b[5;41mBLINK\x1b[0m\r\n"));
  door.write("ansi/prompt.a1", "3\r\none\r\ntwo\r\nthree\r\n");
  const std::vector<PreviewScreen> screens = drawPreview(door.directory());
  const std::string sheet = contactSheet(screens, checkDoor(door.directory()));
  EXPECT_EQ(count(sheet, "the SAUCE record after it is never shown"), 1u) << sheet;
  EXPECT_EQ(count(sheet, "ansi/logo.a1: its SAUCE record asks for iCE colours"), 1u) << sheet;
  EXPECT_LT(sheet.find("iCE colours"), sheet.find("id=\"theme-1-prompt-2\""));
}

TEST(ContactSheetTest, ShowsACallersScreenBesideTheDoorsWhereItDiffers) {
  TempDir out;
  DoorFixture door;
  door.writeMinimalDoor();
  door.write("ansi/logo.a1", "\x1b[2J" + std::string(80, '#') + "\r\nNEXT ROW\r\n");
  door.write("ansi/prompt.a1", "2\r\none\r\ntwo\r\n");
  ASSERT_EQ(std::system(("'" VORANTIS_DOOR_DIR "/vorantis-preview' " + shellQuoted(door.directory()) + " --out " +
                         shellQuoted(out.prefix() + "pictures") + " 2>/dev/null")
                            .c_str()),
            0);
  const std::string sheet = out.read("pictures/index.html");
  for (const char* name : {"theme-1-prompt-1-xterm.png", "theme-1-prompt-2-xterm.png"}) {
    EXPECT_TRUE(std::filesystem::exists(out.prefix() + "pictures/" + name)) << name;
    EXPECT_NE(sheet.find(std::string("<img src=\"") + name + "\""), std::string::npos) << name;
  }
  // The plain notice goes to callers without ANSI only; 25 rows hold the logo for a 24-row caller.
  for (const char* name : {"noansi-xterm.png", "theme-1-prompt-1-24rows.png"}) {
    EXPECT_FALSE(std::filesystem::exists(out.prefix() + "pictures/" + name)) << name;
    EXPECT_EQ(sheet.find(name), std::string::npos) << name;
  }
  EXPECT_NE(sheet.find("PuTTY, xterm, xterm.js and most modern terminals"), std::string::npos);
  EXPECT_NE(sheet.find("a raw line in CP437"), std::string::npos);
}

}  // namespace
