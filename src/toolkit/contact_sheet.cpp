#include "toolkit/contact_sheet.h"

#include <map>

namespace {

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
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

const char* const kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>VORANTIS preview</title>
<style>
body { background: #202020; color: #d0d0d0; font-family: sans-serif; margin: 1em 2em; }
figure { display: inline-block; vertical-align: top; margin: 0 1.5em 1.5em 0; width: 640px; }
img { display: block; width: 640px; height: 400px; image-rendering: pixelated; }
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
  return severity == Severity::Error ? "error" : severity == Severity::Warning ? "warning" : "note";
}

void findingLines(std::string& html, const std::vector<const Finding*>& findings) {
  for (const Finding* finding : findings) {
    html += "<div class=\"finding " + std::string(severityClass(finding->severity)) + "\">" +
            escaped(formatFinding(*finding)) + "</div>\n";
  }
}

}  // namespace

std::string contactSheet(const std::vector<PreviewScreen>& screens, const std::vector<Finding>& findings) {
  std::map<std::string, std::vector<const Finding*>> byPath;
  for (const Finding& finding : findings) byPath[finding.path].push_back(&finding);

  std::string html = kHead;
  // Findings on no picture's files (the configuration, fossil.cfg, stray files) come first.
  std::map<std::string, bool> drawn;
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

  int section = -1;
  for (const PreviewScreen& screen : screens) {
    if (screen.theme != section) {
      if (section != -1) html += "</section>\n";
      section = screen.theme;
      html += section > 0 ? "<section id=\"theme-" + std::to_string(section) + "\">\n<h2>Theme " +
                                std::to_string(section) + "</h2>\n"
                          : std::string("<section id=\"shared\">\n<h2>Shared screens</h2>\n");
    }
    html += "<figure id=\"" + escaped(screen.name) + "\">\n";
    if (screen.failure.empty()) {
      html += "<img src=\"" + escaped(screen.name) + ".png\" alt=\"" + escaped(screen.caption) +
              "\" width=\"640\" height=\"400\">\n";
    } else {
      html += "<div class=\"failed\">" + escaped(screen.failure) + "</div>\n";
    }
    html += "<figcaption><b>" + escaped(screen.name) + (screen.failure.empty() ? ".png" : "") +
            "</b>: " + escaped(screen.caption) + "<br><span class=\"files\">";
    for (std::size_t i = 0; i < screen.files.size(); ++i) html += (i ? ", " : "") + escaped(screen.files[i]);
    html += "</span>\n";
    for (std::size_t i = 0; i < screen.files.size(); ++i) {
      const auto it = byPath.find(screen.files[i]);
      if (it == byPath.end()) continue;
      std::vector<const Finding*> shown;
      // Of the prompt file, what is about the whole file and about the line on this picture.
      for (const Finding* finding : it->second) {
        if (i == 0 || screen.promptLine == 0 || finding->line <= 1 || finding->line == screen.promptLine)
          shown.push_back(finding);
      }
      findingLines(html, shown);
    }
    html += "</figcaption>\n</figure>\n";
  }
  if (section != -1) html += "</section>\n";
  return html + kTail;
}
