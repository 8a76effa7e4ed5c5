#include "serial/telnet_filter.h"

#include <libtelnet.h>

#include <new>

namespace {

// What we offer and accept. ECHO: we echo (the door draws everything itself, so the client must
// not echo); SGA and BINARY: character-at-a-time, all eight bits, both ways; TERMINAL-TYPE, only
// when the door asks: the client may name its terminal.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};
const telnet_telopt_t kOptionsAskingType[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// RFC 1010 names are at most 40 characters: a longer "name" is not kept.
constexpr std::size_t kLongestTerminalType = 40;

}  // namespace

TelnetFilter::TelnetFilter(bool askTerminalType)
    : telnet_(telnet_init(askTerminalType ? kOptionsAskingType : kOptions, &TelnetFilter::onEvent, 0, this)),
      askTerminalType_(askTerminalType) {
  if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetFilter::~TelnetFilter() { telnet_free(telnet_); }

void TelnetFilter::onEvent(telnet_t*, telnet_event_t* event, void* self) {
  auto& filter = *static_cast<TelnetFilter*>(self);
  switch (event->type) {
    case TELNET_EV_SEND:
      if (filter.send_ != nullptr) filter.send_->append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_DATA:
      filter.takeData(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_WILL:
      // The client will name its terminal: asked once, at once.
      if (event->neg.telopt == TELNET_TELOPT_TTYPE && filter.askTerminalType_ && !filter.askedTerminalType_) {
        filter.askedTerminalType_ = true;
        telnet_ttype_send(filter.telnet_);
      }
      break;
    case TELNET_EV_TTYPE:
      if (event->ttype.cmd == TELNET_TTYPE_IS && filter.askTerminalType_ && !filter.terminalType_) {
        filter.terminalType_ = std::string(event->ttype.name != nullptr ? event->ttype.name : "");
      }
      break;
    default:
      // Commands, negotiation results, subnegotiation and protocol errors: never the door's.
      break;
  }
}

void TelnetFilter::takeData(const char* bytes, std::size_t count) {
  if (data_ == nullptr) return;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (afterCr_ && (c == '\n' || c == '\0')) {
      afterCr_ = false;
      continue;
    }
    afterCr_ = c == '\r';
    *data_ += c;
  }
}

void TelnetFilter::start(std::string& wire) {
  send_ = &wire;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  if (askTerminalType_) telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
  send_ = nullptr;
}

void TelnetFilter::encode(const std::uint8_t* bytes, std::size_t count, std::string& wire) {
  send_ = &wire;
  telnet_send(telnet_, reinterpret_cast<const char*>(bytes), count);
  send_ = nullptr;
}

// libtelnet then only ever meets data, IAC IAC, and commands with their option byte: none of its
// own rules for subnegotiations (inflation, a full buffer, malformed ends) can come into play,
// and how the reads are cut changes nothing.
void TelnetFilter::takeOutSubnegotiations(const std::uint8_t* bytes, std::size_t count, std::string& out) {
  const auto command = [&](std::uint8_t b) {  // the byte after an IAC that starts a command
    if (b == TELNET_SB) {
      wire_ = Wire::SbOption;
      subnegotiation_.clear();
      return;
    }
    out += static_cast<char>(TELNET_IAC);
    out += static_cast<char>(b);
    wire_ = (b == TELNET_WILL || b == TELNET_WONT || b == TELNET_DO || b == TELNET_DONT) ? Wire::Option : Wire::Data;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    switch (wire_) {
      case Wire::Data:
        if (b == TELNET_IAC)
          wire_ = Wire::Iac;
        else
          out += static_cast<char>(b);
        break;
      case Wire::Iac:
        command(b);
        break;
      case Wire::Option:
        out += static_cast<char>(b);
        wire_ = Wire::Data;
        break;
      case Wire::SbOption:
        wire_ = Wire::SbData;
        // Also before our SEND has gone (a client that names its terminal unasked): how the
        // reads are cut must not decide whether a name counts.
        keepSubnegotiation_ = b == TELNET_TELOPT_TTYPE && askTerminalType_ && !terminalType_;
        break;
      case Wire::SbData:
        if (b == TELNET_IAC)
          wire_ = Wire::SbIac;
        else
          keep(b);
        break;
      case Wire::SbIac:
        if (b == TELNET_SE) {
          wire_ = Wire::Data;
          passTerminalType(out);
        } else if (b == TELNET_IAC) {
          wire_ = Wire::SbData;  // an escaped 0xFF inside it
          keep(b);
        } else {
          command(b);  // another command ends it, and counts
        }
        break;
    }
  }
}

void TelnetFilter::keep(std::uint8_t b) {
  if (!keepSubnegotiation_) return;
  // IS, the name, and room for nothing more.
  if (subnegotiation_.size() > kLongestTerminalType) {
    keepSubnegotiation_ = false;
    return;
  }
  subnegotiation_ += static_cast<char>(b);
}

void TelnetFilter::passTerminalType(std::string& out) {
  if (!keepSubnegotiation_) return;
  keepSubnegotiation_ = false;
  // The client's answer to our question, short and whole: libtelnet reads it out.
  out += static_cast<char>(TELNET_IAC);
  out += static_cast<char>(TELNET_SB);
  out += static_cast<char>(TELNET_TELOPT_TTYPE);
  for (const char c : subnegotiation_) {
    out += c;
    if (static_cast<std::uint8_t>(c) == TELNET_IAC) out += c;
  }
  out += static_cast<char>(TELNET_IAC);
  out += static_cast<char>(TELNET_SE);
}

void TelnetFilter::decode(const std::uint8_t* bytes, std::size_t count, std::string& data, std::string& replies) {
  screened_.clear();
  takeOutSubnegotiations(bytes, count, screened_);
  send_ = &replies;
  data_ = &data;
  telnet_recv(telnet_, screened_.data(), screened_.size());
  send_ = nullptr;
  data_ = nullptr;
}
