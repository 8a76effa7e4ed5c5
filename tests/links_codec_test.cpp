// The telnet filter and the UTF-8 codec as tables, each case also fed split at every point.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "serial/telnet_filter.h"
#include "serial/terminal_types.h"
#include "serial/utf8_codec.h"

using namespace std::string_literals;

namespace {

const auto* bytesOf(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

struct Decoded {
  std::string data, replies;
};

// Feeds `in` to a fresh filter in two parts, cut at `cut`.
Decoded telnetDecode(const std::string& in, std::size_t cut) {
  TelnetFilter filter;
  Decoded out;
  filter.decode(bytesOf(in), cut, out.data, out.replies);
  filter.decode(bytesOf(in) + cut, in.size() - cut, out.data, out.replies);
  return out;
}

std::string utf8Decode(const std::string& in, std::size_t cut) {
  Utf8Decoder decoder;
  std::string out;
  decoder.decode(bytesOf(in), cut, out);
  decoder.decode(bytesOf(in) + cut, in.size() - cut, out);
  return out;
}

}  // namespace

TEST(TelnetFilter, OpensWithEchoSgaAndBinaryBothWays) {
  TelnetFilter filter;
  std::string wire;
  filter.start(wire);
  EXPECT_EQ(wire,
            "\xff\xfb\x01"     // WILL ECHO
            "\xff\xfb\x03"     // WILL SGA
            "\xff\xfb\x00"     // WILL BINARY
            "\xff\xfd\x00"s);  // DO BINARY
  // The client agrees: nothing more to say, and nothing reaches the door.
  Decoded out;
  const std::string agree = "\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00"s;
  filter.decode(bytesOf(agree), agree.size(), out.data, out.replies);
  EXPECT_EQ(out.data, "");
  EXPECT_EQ(out.replies, "");
}

TEST(TelnetFilter, DoublesIacOnTheWayOut) {
  TelnetFilter filter;
  std::string wire;
  const std::string door =
      "a\xff"
      "b\xff\xff";
  filter.encode(bytesOf(door), door.size(), wire);
  EXPECT_EQ(wire,
            "a\xff\xff"
            "b\xff\xff\xff\xff");
}

TEST(TelnetFilter, TakesTheProtocolOutOfWhatComesIn) {
  struct Case {
    std::string in, data, replies;
  };
  const std::vector<Case> cases = {
      {"abc", "abc", ""},
      {"a\xff\xff"
       "b",
       "a\xff"
       "b",
       ""},  // an escaped 0xFF is data
      {"a\xff\xf1"
       "b\xff\xf6"
       "c",
       "abc", ""},  // NOP, AYT: commands, not keys
      {"\x1b[\xff\xf1"
       "24;80R",
       "\x1b[24;80R", ""},  // a probe answer stays whole
      {"\xff\xfb\x18"
       "x",
       "x", "\xff\xfe\x18"},  // WILL TTYPE: refused
      {"\xff\xfd\x1f"
       "y",
       "y", "\xff\xfc\x1f"},                         // DO NAWS: refused
      {"\xff\xfa\x18\x00VT100\xff\xf0z"s, "z", ""},  // subnegotiation dropped
      {"\xff\xfd\x03", "", "\xff\xfb\x03"},          // DO SGA unasked: agreed
      {"\r\n", "\r", ""},
      {"\r\0"s, "\r", ""},
      {"\r", "\r", ""},
      {"\r\r\n\n", "\r\r\n", ""},  // an LF that is not after a CR stays
      {"a\rb", "a\rb", ""},
      {"\r\xff\xf1\n", "\r", ""},  // a command between CR and LF
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(c.in) << " cut at " << cut);
      const Decoded out = telnetDecode(c.in, cut);
      EXPECT_EQ(out.data, c.data);
      EXPECT_EQ(out.replies, c.replies);
    }
  }
}

TEST(Utf8Codec, SendsGlyphsAndLeavesActingControlsAndAsciiAlone) {
  struct Case {
    std::uint8_t byte;
    std::string out;
  };
  const std::vector<Case> cases = {
      {'A', "A"},
      {0x1B, "\x1b"},
      {'\r', "\r"},
      {'\n', "\n"},
      {0x08, "\x08"},
      {0x0C, "\x0c"},
      {0x07, "\x07"},
      {0x00, std::string(1, '\0')},
      {0x01, "\xe2\x98\xba"},  // ☺
      {0x10, "\xe2\x96\xba"},  // ►
      {0x11, "\xe2\x97\x84"},  // ◄ (never a raw XON to the caller's line)
      {0x7F, "\xe2\x8c\x82"},  // ⌂
      {0x80, "\xc3\x87"},      // Ç
      {0xB3, "\xe2\x94\x82"},  // │
      {0xDB, "\xe2\x96\x88"},  // █
      {0xE1, "\xc3\x9f"},      // ß
      {0xFF, "\xc2\xa0"},      // no-break space: never an IAC on a telnet link
  };
  for (const Case& c : cases) {
    std::string out;
    encodeCp437AsUtf8(c.byte, out);
    EXPECT_EQ(out, c.out) << int(c.byte);
  }
}

TEST(Utf8Codec, TurnsTheCallersCharactersIntoCp437) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"abc\r\x1b[A", "abc\r\x1b[A"},
      {"\xc3\x87\xe2\x94\x82\xe2\x96\x88", "\x80\xb3\xdb"},
      {"\xc3\xa9t\xc3\xa9", "\x82t\x82"},  // été
      // No CP437 byte: a key all the same, one byte (SUB) for the whole character
      {"\xe2\x82\xac"
       "x",
       "\x1a"
       "x"},  // €
      {"\xf0\x9f\x98\x80"
       "y",
       "\x1a"
       "y"},                                                  // an emoji
      {"\xd0\xb9\xe4\xb8\xad", "\x1a\x1a"},                   // й, 中
      {"\x80"
       "a\xbf",
       "a"},  // stray continuation bytes
      {"\xc3"
       "a",
       "a"},  // a character cut short by ASCII
      {"\xc0\xa1"
       "b",
       "b"},  // an overlong form
      {"\xed\xa0\x80"
       "c",
       "c"},  // a surrogate
      {"\xff\xfe"
       "d",
       "d"},                     // bytes UTF-8 never uses
      {"\xe2\x8c\x82", "\x7f"},  // ⌂
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(c.in) << " cut at " << cut);
      EXPECT_EQ(utf8Decode(c.in, cut), c.out);
    }
  }
}

// Asked for its terminal type, the client names it: the first name counts, whole and short; one
// cut off by another command or too long is not believed.
TEST(TelnetFilter, AsksForTheTerminalTypeAndTakesTheFirstAnswer) {
  TelnetFilter plain;
  std::string wire;
  plain.start(wire);
  EXPECT_EQ(wire.find("\xff\xfd\x18"s), std::string::npos);  // not asked unless the encoding is the caller's

  struct Case {
    std::string in;
    std::optional<std::string> type;
    std::string data;
  };
  const std::string will = "\xff\xfb\x18"s;
  const auto is = [](const std::string& name) { return "\xff\xfa\x18\x00"s + name + "\xff\xf0"s; };
  const std::vector<Case> cases = {
      {will + is("XTERM-256COLOR") + "k", "XTERM-256COLOR", "k"},
      {will + is("ANSI") + is("VT100"), "ANSI", ""},                             // the first answer only
      {is("XTERM") + will, "XTERM", ""},                                         // named unasked: believed too
      {will + "\xff\xfa\x18\x00xterm\xff\xf1z"s, std::nullopt, "z"},             // cut off by a NOP
      {will + is(std::string(41, 'x')), std::nullopt, ""},                       // longer than any name
      {will + is(std::string(40, 'x')), std::string(40, 'x'), ""},
      {will + "\xff\xfa\x18\x00" "a\xff\xff" "b\xff\xf0"s, "a\xff" "b"s, ""},  // an escaped 0xFF
      {"\xff\xfc\x18"s, std::nullopt, ""},                                     // WONT: no name
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(c.in) << " cut at " << cut);
      TelnetFilter filter(true);
      std::string opening;
      filter.start(opening);
      EXPECT_TRUE(opening.ends_with("\xff\xfd\x18"s));  // DO TERMINAL-TYPE
      Decoded out;
      filter.decode(bytesOf(c.in), cut, out.data, out.replies);
      filter.decode(bytesOf(c.in) + cut, c.in.size() - cut, out.data, out.replies);
      EXPECT_EQ(filter.terminalType(), c.type);
      EXPECT_EQ(out.data, c.data);
      if (c.in.starts_with(will)) {
        EXPECT_NE(out.replies.find("\xff\xfa\x18\x01\xff\xf0"s), std::string::npos);  // SEND, once
        EXPECT_EQ(out.replies.find("\xff\xfa\x18\x01\xff\xf0"s), out.replies.rfind("\xff\xfa\x18\x01\xff\xf0"s));
      }
    }
  }
}

TEST(TerminalTypes, ModernTerminalsGetUtf8AndEverythingElseCp437) {
  for (const char* name : {"xterm", "XTERM-256COLOR", "xterm-kitty", "screen", "screen.xterm-256color", "tmux-256color",
                           "rxvt-unicode-256color", "alacritty", "foot", "kitty", "wezterm", "vte-256color",
                           "gnome-256color", "konsole", "putty", "st", "st-256color", "linux", "LINUX"})
    EXPECT_TRUE(terminalTypeWantsUtf8(name)) << name;
  for (const char* name : {"ansi", "ANSI-BBS", "syncterm", "pcansi", "vt100", "vt220", "rxvt", "dumb", "unknown", "",
                           "stx", "xter"})
    EXPECT_FALSE(terminalTypeWantsUtf8(name)) << name;
}
