/*
 * Builds the preview page as one HTML string from the rendered screens and the check's findings.
 * contactSheet sorts the findings by path, writes those that belong to no drawn file first, and
 * then walks the screens with one running index: a row for each theme, then the row of shared
 * screens. For each screen findingsFor chooses the findings, and picture or strip writes the
 * figure and ends it through caption. The helpers append to the same string, so the order of calls
 * is the order on the page. The screens must arrive grouped by theme, with those of theme 0 last.
 */
#include "toolkit/contact_sheet.h"

#include <cstdio>
#include <map>

namespace {

// HTML's own escapes, and control bytes as \xNN, as in the findings, so that no name can break
// the page's lines.
std::string escaped(const std::string& text) {
  // One pass over the source text, so the & of an escape just written is not escaped again. A
  // single quote goes through as it is, which is why attribute values built with this must stay in
  // double quotes. Bytes from 0x80 up are copied unchanged.
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The strip's numbers depend on each other: a picture 400 pixels high holds 25 rows of 16, and the
// 22 rows above row 23 take 22 * 16 = 352 pixels. Shifting the image up by 352 inside a box 16
// high leaves only row 23 in sight. A change to the image height has to be carried through to all
// of them.
const char* const kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>VORANTIS preview</title>
<style>
body { background: #202020; color: #d0d0d0; font-family: sans-serif; margin: 1em 2em; }
.row { display: flex; flex-wrap: wrap; align-items: flex-start; gap: 1.5em; margin-bottom: 2em; }
figure { margin: 0; width: 640px; }
img { display: block; width: 640px; height: 400px; image-rendering: pixelated; }
.strips { display: flex; flex-direction: column; gap: 0.6em; }
.strip { margin: 0; }
.strip .cut { width: 640px; height: 16px; overflow: hidden; }
.strip .cut img { margin-top: -352px; }
.strip figcaption { margin-top: 0.1em; }
figcaption { font-size: 90%; margin-top: 0.3em; }
.files { font-family: monospace; color: #a0c0ff; }
.finding { font-family: monospace; font-size: 85%; margin: 0.2em 0; }
.error { color: #ff7070; } .warning { color: #ffd060; } .note { color: #90d090; }
.failed { width: 640px; height: 400px; background: #400000; display: flex; align-items: center;
  justify-content: center; font-family: monospace; }
</style>
</head>
<body>
<h1>VORANTIS preview</h1>
)";

// Marks the page with how many pictures loaded, for a sysop (and a test) to read at a glance.
const char* const kTail = R"(<script>
window.addEventListener("load", () => {
  const images = Array.from(document.images);
  const broken = images.filter((image) => !image.complete || image.naturalWidth === 0);
  broken.forEach((image) => image.classList.add("broken"));
  document.body.dataset.imagesLoaded = images.length - broken.length;
  document.body.dataset.imagesBroken = broken.length;
});
</script>
</body>
</html>
)";

const char* severityClass(Severity severity) {
  // These names must match the colour classes in the style sheet of kHead.
  return severity == Severity::Error ? "error" : severity == Severity::Warning ? "warning" : "note";
}

void findingLines(std::string& html, const std::vector<const Finding*>& findings) {
  for (const Finding* finding : findings) {
    html += "<div class=\"finding " + std::string(severityClass(finding->severity)) + "\">" +
            escaped(formatFinding(*finding)) + "</div>\n";
  }
}

}  // namespace

namespace {

// The findings of the picture's files that belong on it: of a prompt file, those about the whole
// file and about the line on this picture.
std::vector<const Finding*> findingsFor(const PreviewScreen& screen,
                                        const std::map<std::string, std::vector<const Finding*>>& byPath) {
  std::vector<const Finding*> shown;
  for (std::size_t i = 0; i < screen.files.size(); ++i) {
    const auto it = byPath.find(screen.files[i]);
    if (it == byPath.end()) continue;
    for (const Finding* finding : it->second) {
      const bool promptFile = i == 1 && screen.promptLine != 0;
      if (!promptFile || finding->line <= 1 || finding->line == screen.promptLine) shown.push_back(finding);
    }
  }
  return shown;
}

void caption(std::string& html, const PreviewScreen& screen, const std::vector<const Finding*>& findings) {
  // The .png ending is added only when there is a picture; a failed screen is listed by its bare
  // name.
  html += "<figcaption><b>" + escaped(screen.name) + (screen.failure.empty() ? ".png" : "") +
          "</b>: " + escaped(screen.caption) + "<br><span class=\"files\">";
  for (std::size_t i = 0; i < screen.files.size(); ++i) html += (i ? ", " : "") + escaped(screen.files[i]);
  html += "</span>\n";
  findingLines(html, findings);
  html += "</figcaption>\n";
}

void picture(std::string& html, const PreviewScreen& screen, const std::vector<const Finding*>& findings) {
  html += "<figure id=\"" + escaped(screen.name) + "\">\n";
  if (screen.failure.empty()) {
    // The source is a bare file name, so the page finds its pictures only when it lies in the same
    // folder as they do.
    html += "<img src=\"" + escaped(screen.name) + ".png\" alt=\"" + escaped(screen.caption) +
            "\" width=\"640\" height=\"400\">\n";
  } else {
    html += "<div class=\"failed\">" + escaped(screen.failure) + "</div>\n";
  }
  caption(html, screen, findings);
  html += "</figure>\n";
}

// Row 23 of a prompt picture alone: the line as it stands after the line before it.
void strip(std::string& html, const PreviewScreen& screen, const std::vector<const Finding*>& findings) {
  html += "<figure class=\"strip\" id=\"" + escaped(screen.name) + "\">\n";
  if (screen.failure.empty()) {
    html += "<div class=\"cut\"><img src=\"" + escaped(screen.name) + ".png\" alt=\"" + escaped(screen.caption) +
            "\" width=\"640\" height=\"400\"></div>\n";
  } else {
    html += "<div class=\"failed\">" + escaped(screen.failure) + "</div>\n";
  }
  caption(html, screen, findings);
  html += "</figure>\n";
}

}  // namespace

std::string contactSheet(const std::vector<PreviewScreen>& screens, const std::vector<Finding>& findings) {
  std::map<std::string, std::vector<const Finding*>> byPath;
  // The index holds pointers into the caller's vector, which stays unchanged for the whole call,
  // and keeps the findings of each path in their given order.
  for (const Finding& finding : findings) byPath[finding.path].push_back(&finding);

  std::string html = kHead;
  // Findings on no picture's files (the configuration, fossil.cfg, stray files) come first.
  std::map<std::string, bool> drawn;
  // Only the keys count here: a path that any screen draws gets its findings beside that picture
  // and not in the section at the top.
  for (const PreviewScreen& screen : screens)
    for (const std::string& file : screen.files) drawn[file] = true;
  std::vector<const Finding*> elsewhere;
  for (const Finding& finding : findings)
    if (!drawn.count(finding.path)) elsewhere.push_back(&finding);
  if (!elsewhere.empty()) {
    html += "<section id=\"directory\">\n<h2>The door directory</h2>\n";
    findingLines(html, elsewhere);
    html += "</section>\n";
  }

  // A row a theme: the logo with its first prompt line, then row 23 alone for each other line;
  // then a row of the shared screens.
  std::size_t i = 0;
  // Theme rows end at the first screen whose theme is 0, so a theme screen placed after that would
  // land in the shared row.
  while (i < screens.size() && screens[i].theme > 0) {
    const int theme = screens[i].theme;
    html += "<section class=\"row\" id=\"theme-" + std::to_string(theme) + "\">\n<h2 style=\"width:100%\">Theme " +
            std::to_string(theme) + "</h2>\n";
    // The first screen of a theme is shown whole, and moving the index past it leaves the rest to
    // the strips. A theme with four screens gives one picture and three strips; with one screen
    // the strips box stays empty.
    picture(html, screens[i], findingsFor(screens[i], byPath));
    ++i;
    html += "<div class=\"strips\">\n";
    for (; i < screens.size() && screens[i].theme == theme; ++i)
      strip(html, screens[i], findingsFor(screens[i], byPath));
    html += "</div>\n</section>\n";
  }
  html +=
      "<section class=\"row\" id=\"shared\">\n<h2 style=\"width:100%\">The notice, the choice and the goodbye</h2>\n";
  for (; i < screens.size(); ++i) picture(html, screens[i], findingsFor(screens[i], byPath));
  html += "</section>\n";
  return html + kTail;
}
