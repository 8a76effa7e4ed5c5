/*
 * Builds one HTML page, as a string, that shows the preview pictures with the findings about their
 * files. contactSheet groups the findings by path, writes those that belong to no picture first,
 * then walks the screens once: a row for each theme, then a row for the shared screens. Every
 * screen becomes a figure made of its images and a caption. One record of what has been said goes
 * through the whole walk, so the order of the screens decides where a finding appears. The
 * findings are held by pointer, so the caller's vector must stay unchanged while the page is
 * built.
 */
#include "toolkit/contact_sheet.h"

#include <cstdio>
#include <map>
#include <set>

#include "toolkit/finding.h"
#include "toolkit/caller_line.h"

// The text goes through printableText first and is then escaped in a single pass, so R&B becomes
// R&amp;B. Escaping the result again would spoil it, so each text must come here just once. An
// apostrophe is left as it is, which is why attribute values on this page stand in double quotes.
std::string pageText(const std::string& text) {
  std::string out;
  for (const char c : printableText(text)) {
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

namespace {

std::string escaped(const std::string& text) { return pageText(text); }

// The body is left open here and closed by kTail. The strip rules cut row 23 out of a full
// picture: a text row is 16 pixels high and 22 rows lie above it, so the image moves up by 22 x 16
// = 352 pixels inside a box 16 pixels high. A change to the picture height in heightOf has to be
// matched here.
const char* const kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>VORANTIS preview</title>
<style>
body { background: #202020; color: #d0d0d0; font-family: sans-serif; margin: 1em 2em; }
.row { display: flex; flex-wrap: wrap; align-items: flex-start; gap: 1.5em; margin-bottom: 2em; }
figure { margin: 0; }
.kinds { display: flex; gap: 1em; }
.kind { width: 640px; }
.who { font-size: 80%; color: #a0a0a0; }
img { display: block; width: 640px; image-rendering: pixelated; }
.strips { display: flex; flex-direction: column; gap: 0.6em; }
.strip { margin: 0; }
.strip .cut { width: 640px; height: 16px; overflow: hidden; }
.strip .cut img { margin-top: -352px; }
.strip figcaption { margin-top: 0.1em; }
figcaption { font-size: 90%; margin-top: 0.3em; max-width: 640px; }
.files { font-family: monospace; color: #a0c0ff; }
.finding { font-family: monospace; font-size: 85%; margin: 0.2em 0; }
.error { color: #ff7070; } .warning { color: #ffd060; } .note { color: #90d090; }
.hint { font-size: 85%; margin: 0.2em 0; color: #ffb0ff; }
.failed { width: 640px; height: 400px; background: #400000; display: flex; align-items: center;
  justify-content: center; font-family: monospace; }
#kinds { max-width: 1300px; font-size: 90%; }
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

// Which clients draw which way, and what each picture is.
std::string kindsSection(CallerLineKind line) {
  return "<section id=\"kinds\">\n<h2>Who sees which screen</h2>\n<ul>\n"
         "<li><b>NAME.png</b>: the door's own screen, and what DOS-style terminals show. The cursor wraps as soon "
         "as column 80 is written (80 characters and CR LF leave an empty row; the 80th cell of row 25 scrolls the "
         "screen), and sequences the door does not know are drawn as text.</li>\n"
         "<li><b>NAME-xterm.png</b>: xterm-style callers: PuTTY, xterm, xterm.js and most modern terminals. The "
         "cursor waits at column 80 until the next character comes, sequences such a terminal does not know are "
         "ignored, and control bytes it does not act on draw nothing on a CP437 line. Drawn from the bytes the door "
         "sends a remote caller on COM1: " +
         pageText(describe(line)) + ".</li>\n"
         "<li><b>NAME-24rows.png</b>: an xterm-style caller whose screen has 24 rows (a status line takes a row, "
         "or the terminal's own size): row 25 is row 24, and what goes below it scrolls the screen.</li>\n"
         "</ul>\n<p>A caller's picture is shown, and written, only where it differs from the door's screen (the "
         "24-row one: from what a 25-row caller of its kind sees). The door's web page wraps at column 80 as the "
         "door does, and ignores the sequences it does not know as xterm-style terminals do.</p>\n</section>\n";
}

// These names are the classes that the style sheet in kHead colours, so both have to change
// together.
const char* severityClass(Severity severity) {
  return severity == Severity::Error ? "error" : severity == Severity::Warning ? "warning" : "note";
}

void findingLines(std::string& html, const std::vector<const Finding*>& findings) {
  for (const Finding* finding : findings) {
    html += "<div class=\"finding " + std::string(severityClass(finding->severity)) + "\">" +
            pageText(formatFinding(*finding)) + "</div>\n";
  }
}

// What the page has said already: each finding and each hint once, under the first picture it
// belongs to.
struct Shown {
  // Kept by address, not by text, so two separate findings with the same wording are both shown.
  std::set<const Finding*> findings;
  std::set<std::string> iceFiles;
};

// The findings of the picture's files that belong on it and are not on the page yet: of a prompt
// file, those about the whole file and about the line on this picture.
std::vector<const Finding*> findingsFor(const PreviewScreen& screen,
                                        const std::map<std::string, std::vector<const Finding*>>& byPath,
                                        Shown& shown) {
  std::vector<const Finding*> here;
  for (std::size_t i = 0; i < screen.files.size(); ++i) {
    const auto it = byPath.find(screen.files[i]);
    if (it == byPath.end()) continue;
    for (const Finding* finding : it->second) {
      const bool promptFile = i == 1 && screen.promptLine != 0;
      if (promptFile && finding->line > 1 && finding->line != screen.promptLine) continue;
      // A finding is marked as shown only once it has passed the line test above, so one skipped
      // here is still free for the picture of its own line.
      if (shown.findings.insert(finding).second) here.push_back(finding);
    }
  }
  return here;
}

void iceHints(std::string& html, const PreviewScreen& screen, Shown& shown) {
  for (const std::string& file : screen.iceFiles) {
    if (!shown.iceFiles.insert(file).second) continue;
    html += "<div class=\"hint\">" + escaped(file) +
            ": its SAUCE record asks for iCE colours (blink meant as a bright background). The door and DOS-style "
            "callers show blinking text on the dark background drawn here; xterm-style callers show the dark "
            "background too, with blinking text or none.</div>\n";
  }
}

void caption(std::string& html, const PreviewScreen& screen, const std::vector<const Finding*>& findings,
             Shown& shown) {
  // A screen that failed has no picture file, so its name stands without .png.
  html += "<figcaption><b>" + escaped(screen.name) + (screen.failure.empty() ? ".png" : "") +
          "</b>: " + escaped(screen.caption) + "<br><span class=\"files\">";
  for (std::size_t i = 0; i < screen.files.size(); ++i) html += (i ? ", " : "") + escaped(screen.files[i]);
  html += "</span>\n";
  findingLines(html, findings);
  iceHints(html, screen, shown);
  html += "</figcaption>\n";
}

// 16 pixels a row: 24 rows give 384 and 25 rows give 400.
int heightOf(ScreenKind kind) { return kind == ScreenKind::Xterm24 ? 384 : 400; }

// The door's picture of the screen, and beside it each caller's that differs; `cut` shows row 23
// of each alone.
void pictures(std::string& html, const PreviewScreen& screen, bool cut) {
  // A failed screen gets a box with the reason in place of all its images.
  if (!screen.failure.empty()) {
    html += "<div class=\"failed\">" + escaped(screen.failure) + "</div>\n";
    return;
  }
  // The door's own picture always comes first, and callers are added only where theirs differs.
  // With the door alone in the list, the line naming the picture under the image is left out.
  std::vector<ScreenKind> kinds{ScreenKind::Door};
  for (const ScreenKind kind : differingCallers(screen)) kinds.push_back(kind);
  html += "<div class=\"kinds\">\n";
  for (const ScreenKind kind : kinds) {
    const std::string name = escaped(pictureName(screen, kind));
    html += "<div class=\"kind\">";
    if (cut) html += "<div class=\"cut\">";
    html += "<img src=\"" + name + ".png\" alt=\"" + escaped(screen.caption) + ", " + escaped(kindCaption(kind)) +
            "\" width=\"640\" height=\"" + std::to_string(heightOf(kind)) + "\">";
    if (cut) html += "</div>";
    if (kinds.size() > 1) html += "<div class=\"who\">" + name + ".png: " + escaped(kindCaption(kind)) + "</div>";
    html += "</div>\n";
  }
  html += "</div>\n";
}

void picture(std::string& html, const PreviewScreen& screen, const std::vector<const Finding*>& findings,
             Shown& shown) {
  // The screen's name is also the id of its figure, here and in strip, so names have to be unique
  // for links within the page to work.
  html += "<figure id=\"" + escaped(screen.name) + "\">\n";
  pictures(html, screen, false);
  caption(html, screen, findings, shown);
  html += "</figure>\n";
}

// Row 23 of a prompt picture alone: the line as it stands after the line before it.
void strip(std::string& html, const PreviewScreen& screen, const std::vector<const Finding*>& findings,
           Shown& shown) {
  html += "<figure class=\"strip\" id=\"" + escaped(screen.name) + "\">\n";
  pictures(html, screen, true);
  caption(html, screen, findings, shown);
  html += "</figure>\n";
}

}  // namespace

std::string contactSheet(const std::vector<PreviewScreen>& screens, const std::vector<Finding>& findings,
                         CallerLineKind line) {
  std::map<std::string, std::vector<const Finding*>> byPath;
  // Findings on the same path keep the order they have in the list.
  for (const Finding& finding : findings) byPath[finding.path].push_back(&finding);

  std::string html = kHead;
  html += kindsSection(line);
  // Findings on no picture's files (the configuration, fossil.cfg, stray files) come first.
  std::map<std::string, bool> drawn;
  for (const PreviewScreen& screen : screens)
    for (const std::string& file : screen.files) drawn[file] = true;
  // These never pass through Shown: their paths belong to no picture, so findingsFor cannot come
  // upon them again.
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
  Shown shown;
  std::size_t i = 0;
  // The screens have to come with the themes first, those of one theme side by side, and the
  // shared ones (theme 0) last. A theme with 3 prompt pictures gives one full picture and two
  // strips. The first screen without a theme ends this loop, and everything from there on lands in
  // the shared row.
  while (i < screens.size() && screens[i].theme > 0) {
    const int theme = screens[i].theme;
    html += "<section class=\"row\" id=\"theme-" + std::to_string(theme) + "\">\n<h2 style=\"width:100%\">Theme " +
            std::to_string(theme) + "</h2>\n";
    // findingsFor marks its findings in `shown` before the picture is written, so the strips that
    // follow leave them out.
    picture(html, screens[i], findingsFor(screens[i], byPath, shown), shown);
    ++i;
    html += "<div class=\"strips\">\n";
    for (; i < screens.size() && screens[i].theme == theme; ++i)
      strip(html, screens[i], findingsFor(screens[i], byPath, shown), shown);
    html += "</div>\n</section>\n";
  }
  html +=
      "<section class=\"row\" id=\"shared\">\n<h2 style=\"width:100%\">The notice, the choice and the goodbye</h2>\n";
  for (; i < screens.size(); ++i) picture(html, screens[i], findingsFor(screens[i], byPath, shown), shown);
  html += "</section>\n";
  return html + kTail;
}
