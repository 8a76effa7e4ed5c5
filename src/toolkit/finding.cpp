/*
 * Decides which runs a finding holds for, puts that into words, and turns findings into lines of
 * text. holdsFor and text read the same Runs fields, one to match a run and one to describe it, so
 * a change to those fields has to reach both. Paths and messages go through one escaping loop,
 * which asks utf8Length at each step how many bytes it may copy unchanged.
 */
#include "toolkit/finding.h"

#include <algorithm>
#include <cstdio>

namespace {
const char* severityName(Severity severity) {
  switch (severity) {
    case Severity::Error:
      return "error";
    case Severity::Warning:
      return "warning";
    case Severity::Note:
      return "note";
  }
  return "error";
}

std::string counted(std::size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }
}  // namespace

bool Runs::holdsFor(const RunCase& run) const {
  switch (run.start) {
    case RunCase::Start::NoArgument:
      if (!noArgument) return false;
      break;
    case RunCase::Start::Zero:
      if (!zero) return false;
      break;
    case RunCase::Start::Port1:
      // The two caller flags narrow remote runs only; a local run matches whatever they say.
      if (!remote || !(run.ansiCaller ? ansiCallers : plainCallers)) return false;
      break;
  }
  return (theme == 0 || theme == run.theme) && (choice == Choice::Any || run.logsOff);
}

std::string Runs::text() const {
  std::string who;
  const bool local = noArgument || zero;
  if (remote && !local) {
    who = !ansiCallers    ? "a remote run for a caller without ANSI"
          : !plainCallers ? "a remote run for a caller with ANSI"
                          : "a remote run";
  } else if (!remote && noArgument && zero) {
    who = "a local run";
  } else if (remote && noArgument && !zero) {
    who = "a run not started with 0";
  } else {
    who = "a run";
  }
  if (theme > 0) who += " of theme " + std::to_string(theme);
  if (choice == Choice::Toggles) who += " in which the caller toggles the choice";
  if (choice == Choice::LogsOff) who += " in which the caller logs off";
  // A caller without ANSI is let go before the screens while the ANSI check is on.
  const bool butPlain = remote && local && ansiCallers && !plainCallers;
  // The comparison comes after the theme and choice are appended, so only a wording without either
  // becomes "every run". The comma closing the other form lets endsWith carry on the sentence: "a
  // run of theme 2, but not that of a remote caller without ANSI, ends with status 10".
  if (who == "a run") return butPlain ? "every run but that of a remote caller without ANSI" : "every run";
  return butPlain ? who + ", but not that of a remote caller without ANSI," : who;
}

std::string endsWith(const Runs& runs, ExitCode status) {
  return runs.text() + " ends with status " + std::to_string(static_cast<int>(status));
}

// Goes by the status and not the severity, so a warning or note that carries a status can decide
// the result too. The list must still be in the order the checks added it.
int predictedStatus(const std::vector<Finding>& findings, const RunCase& run) {
  for (const Finding& finding : findings)
    if (finding.status != 0 && finding.runs.holdsFor(run)) return finding.status;
  return 0;
}

namespace {
// The length of the valid UTF-8 sequence that starts at `i` (shortest form, no surrogates, at most
// U+10FFFF); 0 when none does.
std::size_t utf8Length(std::string_view text, std::size_t i) {
  // Through unsigned char, since a plain char may be signed and bytes from 0x80 up would then
  // compare as negative.
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  // Must come before the loop below, which reads up to length - 1 bytes past the lead.
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  const unsigned char second = length > 1 ? at(i + 1) : 0;
  if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
  if (lead == 0xED && second >= 0xA0) return 0;  // a surrogate
  if (lead == 0xF0 && second < 0x90) return 0;   // overlong
  if (lead == 0xF4 && second >= 0x90) return 0;  // past U+10FFFF
  return length;
}

// Control bytes, DEL and bytes that are no part of valid UTF-8 as \xNN; `backslash` too when set.
std::string escaped(std::string_view text, bool backslash) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8Length(text, i);
    // A bad sequence costs one byte at a time, and the scan resumes at the very next one. The
    // bytes E2 82 41 come out as \xE2\x82A: the cut-off sequence is escaped and the letter after
    // it survives.
    if (length == 0 || byte < 0x20 || byte == 0x7F || (backslash && byte == '\\')) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}
}  // namespace

std::string escapedText(std::string_view text) { return escaped(text, true); }

std::string printableText(std::string_view text) { return escaped(text, false); }

std::string formatFinding(const Finding& finding) {
  std::string text = escapedText(finding.path);
  if (finding.line > 0) text += ":" + std::to_string(finding.line);
  return text + ": " + severityName(finding.severity) + ": " + printableText(finding.message);
}

std::string summaryLine(const std::vector<Finding>& findings) {
  // Indexed by the enum's own values, so Severity has to stay in the order error, warning, note.
  // Notes appear only when there are some: one error alone gives "1 error, 0 warnings".
  std::size_t n[3] = {};
  for (const Finding& finding : findings) ++n[static_cast<int>(finding.severity)];
  std::string line = counted(n[0], "error") + ", " + counted(n[1], "warning");
  if (n[2] > 0) line += ", " + counted(n[2], "note");
  return line;
}

bool hasSeverity(const std::vector<Finding>& findings, Severity severity) {
  return std::any_of(findings.begin(), findings.end(), [&](const Finding& f) { return f.severity == severity; });
}
