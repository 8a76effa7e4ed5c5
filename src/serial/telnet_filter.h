#pragma once
// The telnet protocol on a link whose caller still speaks it (libtelnet does the parsing and the
// option bookkeeping). The door asks the caller's client to leave echo to the server, to stop
// line-at-a-time mode and to pass all 8 bits: WILL ECHO, WILL SGA, and BINARY both ways.
//
// Out: 0xFF (IAC) is sent doubled. In: commands and negotiation are taken out and answered, so
// they never reach the door as keys or as an answer to its probe; CR LF, CR NUL and a lone CR
// each reach the door as one CR. Sequences split across reads are completed by the next feed.
//
// Subnegotiations are taken out before libtelnet sees them: the door uses none, and libtelnet
// acts on some by itself (IAC SB COMPRESS2 IAC SE would turn inflation on, an option the door
// never agreed to). So a caller who starts compression is not believed, and what follows is
// plain telnet. A subnegotiation ends at IAC SE, or at any other command (IAC and a byte other
// than SE or IAC), which then counts; inside one, IAC IAC is an escaped 0xFF.
#include <cstddef>
#include <cstdint>
#include <string>

struct telnet_t;
union telnet_event_t;

class TelnetFilter {
 public:
  TelnetFilter();
  ~TelnetFilter();
  TelnetFilter(const TelnetFilter&) = delete;
  TelnetFilter& operator=(const TelnetFilter&) = delete;

  // Appends the opening negotiation to `wire`.
  void start(std::string& wire);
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

  telnet_t* telnet_;
  std::string* send_ = nullptr;  // where libtelnet's output goes during the current call
  std::string* data_ = nullptr;  // where received data goes during the current call
  bool afterCr_ = false;         // the last data byte was CR: a following LF or NUL belongs to it
  Wire wire_ = Wire::Data;
  std::string screened_;  // the caller's bytes as libtelnet gets them; reused on every decode
};
