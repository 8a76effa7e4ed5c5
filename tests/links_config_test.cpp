// fossil.cfg: every form it takes, each kind of fault with its line number, and what the factory
// builds from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "serial/driver_factory.h"
#include "serial/fossil_config.h"
#include "support/temp_dir.h"

using namespace std::string_literals;

// A line for COMn lands in ports[n - 1]. Keywords are matched in any case, spaces and tabs around
// them are skipped, and a semicolon ends the setting wherever it stands on the line.
TEST(FossilConfig, ReadsEveryForm) {
  const std::string text =
      "; what serves each COM port\n"
      "\n"
      "COM1 = stdio                 ; the caller is on standard input and output\n"
      "  com2=tty /dev/ttyS1\r\n"
      "COM3 = SOCKET 5 Telnet Cp437\n"
      "\t;COM4 = stdio\n"
      "Com4 = stdio utf8 telnet ;both\n";
  ConfigFault fault;
  const auto config = parseFossilConfig(text, fault);
  ASSERT_TRUE(config) << fault.line << ": " << fault.message;
  const auto& p = config->ports;
  // Stops the test here, since the lines below dereference all four ports. p[3] comes from the
  // Com4 line: had the commented COM4 line been read as well, the port would count as given twice.
  ASSERT_TRUE(p[0] && p[1] && p[2] && p[3]);
  EXPECT_EQ(p[0]->kind, LinkKind::Stdio);
  EXPECT_FALSE(p[0]->telnet || p[0]->utf8 || p[0]->cp437);
  EXPECT_EQ(p[1]->kind, LinkKind::Tty);
  // An exact match, so the carriage return that ends this line in the text must not stay on the
  // path.
  EXPECT_EQ(p[1]->device, "/dev/ttyS1");
  EXPECT_EQ(p[2]->kind, LinkKind::Socket);
  EXPECT_EQ(p[2]->descriptor, 5);
  EXPECT_TRUE(p[2]->telnet);
  EXPECT_TRUE(p[2]->cp437 && !p[2]->utf8);
  EXPECT_TRUE(p[3]->telnet && p[3]->utf8 && !p[3]->cp437);

  // A text with only comments and blank lines is a good configuration with no ports, which differs
  // from a failed parse.
  const auto empty = parseFossilConfig("; nothing here\n\n   \n", fault);
  ASSERT_TRUE(empty);
  for (const auto& port : empty->ports) EXPECT_FALSE(port);  // no line on any port
}

TEST(FossilConfig, NamesTheLineAndTheFault) {
  struct Case {
    std::string text;
    int line;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"stdio\n", 1, "expected COMn = KIND"},
      {"; ok\nCOM5 = stdio\n", 2, "unknown port \"COM5\" (COM1 to COM4)"},
      {"COM0 = stdio\n", 1, "unknown port \"COM0\" (COM1 to COM4)"},
      {"LPT1 = stdio\n", 1, "unknown port \"LPT1\" (COM1 to COM4)"},
      {"COM1 = stdio\n\ncom1 = stdio\n", 3, "com1 is given twice"},
      {"COM1 =\n", 1, "no link kind after COM1 ="},
      {"COM1 = ; nothing\n", 1, "no link kind after COM1 ="},
      {"COM1 = modem\n", 1, "unknown link kind \"modem\" (stdio, tty or socket)"},
      {"COM1 = tty\n", 1, "tty needs a device"},
      {"COM1 = tty ttyS0\n", 1, "the tty device must be an absolute path, not \"ttyS0\""},
      {"COM1 = socket\n", 1, "socket needs a descriptor number"},
      {"COM1 = socket x5\n", 1, "bad socket descriptor \"x5\""},
      {"COM1 = socket -1\n", 1, "bad socket descriptor \"-1\""},
      {"COM1 = socket 99999999999\n", 1, "bad socket descriptor \"99999999999\""},
      {"COM1 = stdio binary\n", 1, "unknown option \"binary\" (telnet, utf8 or cp437)"},
      {"COM1 = stdio \x1b[2J\n", 1, "unknown option \"?[2J\" (telnet, utf8 or cp437)"},
      {"COM1 = stdio\nCOM2 = std\0io\n"s, 2, "a NUL byte in the line"},
      {"COM1 = stdio utf8 telnet CP437\n", 1, "utf8 and cp437 cannot both be given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Fresh for each case, so no line or message is left over from the one before.
    ConfigFault fault;
    EXPECT_FALSE(parseFossilConfig(c.text, fault));
    EXPECT_EQ(fault.line, c.line);
    EXPECT_EQ(fault.message, c.message);
  }
}

TEST(FossilConfig, TheFactoryBuildsADriverOnlyFromAGoodFile) {
  TempDir dir;
  EXPECT_EQ(loadFossilDriver(dir.prefix()).driver, nullptr);  // no file: no driver

  // One bad line refuses the whole file, though COM1 is good.
  dir.write("fossil.cfg", "COM1 = stdio\nCOM2 = bogus\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(loadFossilDriver(dir.prefix()).driver, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vorantis: " + dir.prefix() + "fossil.cfg line 2: unknown link kind \"bogus\" (stdio, tty or socket)\n");

  // Descriptor 1 is standard output, so COM3 counts as being on the standard streams just as the
  // stdio port does.
  dir.write("fossil.cfg", "COM2 = stdio\nCOM3 = socket 1\nCOM4 = tty /dev/zero\n");
  LoadedDriver loaded = loadFossilDriver(dir.prefix());
  ASSERT_NE(loaded.driver, nullptr);
  EXPECT_EQ(loaded.onStandardStreams, (std::array<bool, 4>{false, true, true, false}));
  // COM1 has no line: it answers the signature and never has carrier.
  EXPECT_EQ(loaded.driver->initialise(0), kDriverSignature);
  EXPECT_EQ(loaded.driver->initialise(kDetectionPort), kDriverSignature);
  const DriverStatus none = loaded.driver->status(0);
  EXPECT_EQ(none.modem & 0x80, 0);
  // 0x20 (room) and 0x40 (all sent) are set and 0x01 (input waits) is clear, so a wait for output
  // to drain on this port ends at once.
  EXPECT_EQ(none.line, 0x60);
  // Both bytes are reported as taken though no link carries them, so a caller that resends the
  // rest doesn't loop.
  EXPECT_EQ(loaded.driver->writeBlock(0, reinterpret_cast<const std::uint8_t*>("ab"), 2), 2);
  EXPECT_EQ(loaded.driver->receive(0), 0);
}

TEST(FossilConfig, ALinkThatCannotBeOpenedHasNoCarrierAndSaysWhy) {
  TempDir dir;
  dir.write("fossil.cfg", "COM1 = tty /nonexistent/ttyS9\nCOM2 = socket 999\n");
  LoadedDriver loaded = loadFossilDriver(dir.prefix());
  ASSERT_NE(loaded.driver, nullptr);
  // Capture starts after loading, so both messages must come from initialise, which still answers
  // the signature when its link fails.
  testing::internal::CaptureStderr();
  EXPECT_EQ(loaded.driver->initialise(0), kDriverSignature);
  EXPECT_EQ(loaded.driver->initialise(1), kDriverSignature);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said,
            "vorantis: COM1: cannot open /nonexistent/ttyS9: No such file or directory\n"
            "vorantis: COM2: descriptor 999 is not open\n");
  for (std::uint16_t port : {0, 1}) EXPECT_EQ(loaded.driver->status(port).modem & 0x80, 0);
}

TEST(FossilConfig, TheExampleFileAndEachOfItsExamplesParse) {
  std::ifstream in(std::string(VORANTIS_SOURCE_DIR) + "/door/fossil.cfg.example", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that could not be read gives an empty text, which would parse without fault.
  ASSERT_FALSE(text.empty());
  ConfigFault fault;
  EXPECT_TRUE(parseFossilConfig(text, fault)) << fault.line << ": " << fault.message;
  int examples = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Only a semicolon directly followed by COM marks an example; other comment lines are passed
    // over.
    if (line.rfind(";COM", 0) != 0) continue;  // an example left commented out
    ++examples;
    // Each example is parsed alone, so two for the same port don't clash. The fault's line would
    // be 1 each time, hence the text itself in the failure message.
    EXPECT_TRUE(parseFossilConfig(line.substr(1), fault)) << line << ": " << fault.message;
  }
  // Without this the test would pass even if the loop had found no example.
  EXPECT_GE(examples, 4);
}
