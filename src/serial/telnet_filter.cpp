#include "serial/telnet_filter.h"

#include <libtelnet.h>

#include <new>

namespace {

// What we offer and accept. ECHO: we echo (the door draws everything itself, so the client must
// not echo); SGA and BINARY: character-at-a-time, all eight bits, both ways.
constexpr std::uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253, kDont = 254;
constexpr std::uint8_t kCompress2 = 86;

const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetFilter::TelnetFilter() : telnet_(telnet_init(kOptions, &TelnetFilter::onEvent, 0, this)) {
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
  send_ = nullptr;
}

void TelnetFilter::encode(const std::uint8_t* bytes, std::size_t count, std::string& wire) {
  send_ = &wire;
  telnet_send(telnet_, reinterpret_cast<const char*>(bytes), count);
  send_ = nullptr;
}

// Follows the stream the way libtelnet's parser pairs bytes: outside an option byte, an IAC and
// the byte after it are one command, in data and in a subnegotiation alike. So wherever libtelnet
// would take IAC SB 86 as the start of a subnegotiation, this takes it too, and drops it up to its
// IAC SE. A subnegotiation cut short by another command ends there, and that command is kept.
// libtelnet never sees the option, so it can never turn inflation on.
void TelnetFilter::dropCompressStart(const std::uint8_t* bytes, std::size_t count, std::string& out) {
  const auto command = [&](std::uint8_t b) {  // the byte after an IAC that is a command
    if (b == kSb) {
      wire_ = Wire::SbOption;
      return;
    }
    out += static_cast<char>(kIac);
    out += static_cast<char>(b);
    wire_ = (b == kWill || b == kWont || b == kDo || b == kDont) ? Wire::Option : Wire::Data;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    switch (wire_) {
      case Wire::Data:
        if (b == kIac)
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
        if (b == kCompress2) {
          // In its place an IAC SE: inside another subnegotiation libtelnet would end that one
          // here; anywhere else it is a command of no effect.
          out += static_cast<char>(kIac);
          out += static_cast<char>(kSe);
          wire_ = Wire::Compress;
          break;
        }
        out += static_cast<char>(kIac);
        out += static_cast<char>(kSb);
        out += static_cast<char>(b);
        wire_ = Wire::Data;
        break;
      case Wire::Compress:
        if (b == kIac) wire_ = Wire::CompressIac;
        break;
      case Wire::CompressIac:
        if (b == kSe)
          wire_ = Wire::Data;
        else if (b == kIac)
          wire_ = Wire::Compress;  // an escaped 0xFF inside the dropped subnegotiation
        else
          command(b);  // another command ends it, and counts
        break;
    }
  }
}

void TelnetFilter::decode(const std::uint8_t* bytes, std::size_t count, std::string& data, std::string& replies) {
  screened_.clear();
  dropCompressStart(bytes, count, screened_);
  send_ = &replies;
  data_ = &data;
  telnet_recv(telnet_, screened_.data(), screened_.size());
  send_ = nullptr;
  data_ = nullptr;
}
