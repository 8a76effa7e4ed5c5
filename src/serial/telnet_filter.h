#pragma once
// The telnet protocol on a link whose caller still speaks it (libtelnet does the parsing and the
// option bookkeeping). The door asks the caller's client to leave echo to the server, to stop
// line-at-a-time mode and to pass all 8 bits: WILL ECHO, WILL SGA, and BINARY both ways.
//
// Out: 0xFF (IAC) is sent doubled. In: commands and negotiation are taken out and answered, so
// they never reach the door as keys or as an answer to its probe; CR LF, CR NUL and a lone CR
// each reach the door as one CR. Sequences split across reads are completed by the next feed.
//
// Subnegotiations are taken out before libtelnet sees them: libtelnet acts on some by itself
// (IAC SB COMPRESS2 IAC SE would turn inflation on, an option the door never agreed to). So a
// caller who starts compression is not believed, and what follows is plain telnet. The one
// passed on is the answer to the door's own TERMINAL-TYPE question (asked when the encoding is
// the caller's to choose), once, whole and short (RFC 1010's 40 characters). A subnegotiation ends at IAC SE, or at any other command (IAC and a byte other
// than SE or IAC), which then counts; inside one, IAC IAC is an escaped 0xFF.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct telnet_t;
union telnet_event_t;

class TelnetFilter {
 public:
  // With `askTerminalType`, the client is asked for its terminal type: DO TERMINAL-TYPE at the
  // start, and SEND once it agrees.
  explicit TelnetFilter(bool askTerminalType = false);
  ~TelnetFilter();
  TelnetFilter(const TelnetFilter&) = delete;
  TelnetFilter& operator=(const TelnetFilter&) = delete;

  // Appends the opening negotiation to `wire`.
  void start(std::string& wire);
  // The terminal type the client named in answer (the first answer only), once it has come.
  const std::optional<std::string>& terminalType() const { return terminalType_; }
  // Appends the escaped form of the door's bytes to `wire`.
  void encode(const std::uint8_t* bytes, std::size_t count, std::string& wire);
  // Takes received bytes: the caller's data to `data`, answers to its negotiation to `replies`.
  void decode(const std::uint8_t* bytes, std::size_t count, std::string& data, std::string& replies);

 private:
  // Where the caller's stream stands for takeOutSubnegotiations: data, an IAC (held back until
  // the next byte shows what it starts), the option of WILL/WONT/DO/DONT, or a subnegotiation
  // (its option, its bytes, an IAC inside it).
  enum class Wire : std::uint8_t { Data, Iac, Option, SbOption, SbData, SbIac };

  static void onEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void takeData(const char* bytes, std::size_t count);
  // Copies `bytes` to `out` without their subnegotiations, for libtelnet.
  void takeOutSubnegotiations(const std::uint8_t* bytes, std::size_t count, std::string& out);
  void keep(std::uint8_t b);               // a byte of a subnegotiation being kept
  void passTerminalType(std::string& out);  // a kept answer, whole, for libtelnet

  telnet_t* telnet_;
  std::string* send_ = nullptr;  // where libtelnet's output goes during the current call
  std::string* data_ = nullptr;  // where received data goes during the current call
  bool afterCr_ = false;         // the last data byte was CR: a following LF or NUL belongs to it
  Wire wire_ = Wire::Data;
  std::string screened_;  // the caller's bytes as libtelnet gets them; reused on every decode
  bool askTerminalType_ = false;
  bool askedTerminalType_ = false;
  bool keepSubnegotiation_ = false;  // the one being read answers our TERMINAL-TYPE question
  std::string subnegotiation_;       // its bytes, unescaped
  std::optional<std::string> terminalType_;
};
