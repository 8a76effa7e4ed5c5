#include "toolkit/sequence_watch.h"

#include <climits>
#include <cstring>

#include "display/console_writer.h"
#include "toolkit/quoted_text.h"
#include "toolkit/terminal_kinds.h"

namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::size_t kLongest = 64;  // longer than any sequence a tool writes, and than the door keeps
const char* const kFinals = "ABCDHJKfmsu";

enum Outcome { kDrawn, kIgnored, kMisread };
enum Tool { kPabloColour, kAixtermBackground, kAixtermBright, kXtermColour, kUnnamed };

const char* const kToolName[] = {
    "PabloDraw's 24-bit colour: ESC[0;R;G;Bt sets the background, ESC[1;R;G;Bt the text colour",
    "aixterm's bright backgrounds, ESC[100-107m",
    "aixterm's bright colours, ESC[90-97m",
    "xterm's 256 and 24-bit colours, ESC[38;5;Nm and ESC[38;2;R;G;Bm",
    "",
};
// What an xterm-style terminal makes of it.
const char* const kXtermShows[] = {
    "takes it as a sequence and draws no text for it",
    "shows a bright background",
    "shows bright text",
    "shows the colour",
    "takes it as a sequence and draws no text for it",
};

bool isFinal(std::uint8_t byte) { return byte != 0 && std::strchr(kFinals, byte) != nullptr; }

// How many parameters the command reads; the door draws a parameter of three digits or more as
// text only when its command reads that far.
int parametersRead(std::uint8_t command) {
  switch (command) {
    case 'm':
      return INT_MAX;
    case 'H':
    case 'f':
      return 2;
    case 'K':
    case 's':
    case 'u':
      return 0;
    default:
      return 1;
  }
}

// The parameters of the door's pending sequence from the one of three digits on, which it draws
// as text with the final character; empty when the command reads no such parameter. Parameters
// are taken off the front as the interpreter does: an empty one before a digit reads as 0.
std::string parameterText(std::string_view parameters, std::uint8_t command) {
  std::string rest(parameters);
  for (int read = 0; read < parametersRead(command); ++read) {
    if (rest.find_first_of("0123456789") == std::string::npos) break;
    if (rest[0] == ';') {
      rest.erase(0, 1);
      continue;
    }
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 3) return rest;
    rest.erase(0, digits);
    if (!rest.empty() && rest[0] == ';') rest.erase(0, 1);
  }
  return "";
}

// The numbers of ESC "[" digits and ";" final; none when it holds anything else.
std::vector<int> numbersOf(const std::string& raw) {
  std::vector<int> numbers;
  if (raw.size() < 3 || raw[1] != '[') return numbers;
  const std::string parameters = raw.substr(2, raw.size() - 3);
  if (parameters.find_first_not_of("0123456789;") != std::string::npos) return {};
  int value = 0;
  bool digits = false;
  for (const char c : parameters + ";") {
    if (c == ';') {
      numbers.push_back(digits ? value : 0);
      value = 0;
      digits = false;
    } else if (value < 100000) {
      value = value * 10 + (c - '0');
      digits = true;
    }
  }
  return numbers;
}

Tool toolOf(const std::string& raw) {
  const std::vector<int> numbers = numbersOf(raw);
  const char final = raw.back();
  if (final == 't' && numbers.size() == 4 && numbers[0] <= 1) return kPabloColour;
  if (final != 'm') return kUnnamed;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if ((numbers[i] == 38 || numbers[i] == 48) && (numbers[i + 1] == 5 || numbers[i + 1] == 2)) return kXtermColour;
  for (const int n : numbers)
    if (n >= 100 && n <= 107) return kAixtermBackground;
  for (const int n : numbers)
    if (n >= 90 && n <= 97) return kAixtermBright;
  return kUnnamed;
}

}  // namespace

void SequenceWatch::before(std::uint8_t byte) {
  const ShortText& pending = emulatorState().pendingSequence;
  pendingBefore_ = pending.size();
  willRun_ = 0;
  parameterText_ = false;
  if (pendingBefore_ >= 2 && pending[1] == '[' && isFinal(byte)) {
    willRun_ = byte;
    const std::string text = parameterText(pending.view().substr(2), byte);
    if (!text.empty()) {
      parameterText_ = true;
      shown_ = "\x1b[" + text + static_cast<char>(byte);
    }
  }
}

void SequenceWatch::after(std::uint8_t byte, int line) {
  const bool idle = emulatorState().pendingSequence.empty();
  const bool ended = pendingBefore_ > 0 && idle;  // the door's sequence ended at this byte
  command_ = ended && willRun_ != 0 ? willRun_ : 0;
  const bool drew = ended && (willRun_ == 0 || parameterText_);

  if (byte == kEscape) {
    if (open_) conclude(false);
    open_ = true;
    raw_.assign(1, static_cast<char>(kEscape));
    rawLine_ = line;
    drewText_ = false;
    // An ESC that ends a sequence the door held open is drawn as text with it.
    if (idle) drewText_ = true;
    return;
  }
  if (!open_) return;
  raw_.push_back(static_cast<char>(byte));
  if (drew) {
    drewText_ = true;
    if (!parameterText_) shown_.clear();
  }
  bool complete = false;
  bool broken = false;
  if (raw_.size() == 2) {
    complete = byte != '[' && !(byte >= 0x20 && byte <= 0x2F);
    broken = byte < 0x20;
  } else if (byte >= 0x40 && byte <= 0x7E) {
    complete = true;
  } else if (byte < 0x20 || byte > 0x7E) {
    broken = true;  // a control byte or a glyph ends it unfinished
  }
  // Whatever the door no longer collects of it is drawn as text.
  if (!complete && !broken && idle) drewText_ = true;
  if (complete || broken || raw_.size() >= kLongest) conclude(complete);
}

void SequenceWatch::conclude(bool complete) {
  open_ = false;
  const Tool tool = complete ? toolOf(raw_) : kUnnamed;
  Outcome outcome = kDrawn;
  if (!drewText_) {
    if (tool == kAixtermBright) {
      outcome = kIgnored;
    } else if (tool == kXtermColour) {
      outcome = kMisread;
    } else {
      return;  // a sequence the door runs as it is meant
    }
  }
  Seen& seen = (outcome == kDrawn ? drawn_ : seen_)[{outcome, tool}];
  if (seen.count++ == 0) {
    seen.line = rawLine_;
    seen.written = raw_;
    seen.shown = outcome == kDrawn && !shown_.empty() ? shown_ : raw_;
  }
  shown_.clear();
}

std::vector<Finding> SequenceWatch::findings(const std::string& path) const {
  std::vector<Finding> found;
  std::map<std::pair<int, int>, Seen> all = seen_;
  all.insert(drawn_.begin(), drawn_.end());
  for (const auto& [key, seen] : all) {
    const auto outcome = static_cast<Outcome>(key.first);
    const auto tool = static_cast<Tool>(key.second);
    const std::string written = sequenceText(seen.written);
    const std::string named = tool == kUnnamed ? written : written + " (" + kToolName[tool] + ")";
    std::string message;
    switch (outcome) {
      case kDrawn:
        message = named +
                  " is not a sequence the door knows: its screen, as a DOS-style terminal, shows it as the text " +
                  shownText(seen.shown) + ", while " + kXtermSequences + " " +
                  kXtermShows[tool];
        break;
      case kIgnored:
        message = named +
                  " is a colour the door ignores: on its screen, as on a DOS-style terminal, the text after it keeps "
                  "the colour it had, while " + std::string(kXtermSequences) + " shows it bright (ESC[1;3Nm is bright text on both)";
        break;
      case kMisread:
        message = named +
                  " is not a colour the door knows: it reads the numbers one by one as colours of its own (a 5 turns "
                  "on blink), while " + std::string(kXtermSequences) + " shows the colour";
        break;
    }
    if (seen.count > 1) {
      message += " (" + std::to_string(seen.count) +
                 (tool == kUnnamed ? " sequences the door does not know, the first here)"
                                   : " such sequences, the first here)");
    }
    found.push_back({path, seen.line, Severity::Warning, message});
  }
  return found;
}
