#!/usr/bin/env python3
"""Generates the sample door directory's screens (door/ansi/) and configuration.

Everything is original art for this project: CP437 block characters and colour, CR LF line ends,
kept to rows 1-24 (the prompt lines on row 23, the choice overlay at column 6, rows 17 and 18).
Lines stay within column 79: a character written in column 80 moves the cursor to the next row.
No control byte is drawn as a glyph: many terminals show nothing for those, and 0x11 and 0x13 are
XON and XOFF on serial lines (vorantis-check warns about them).

Run from the repository root:  python3 tools/make_sample_art.py
"""
import os
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "door")
ESC = "\x1b"

# The few Unicode forms used here, as their CP437 bytes.
CP437 = {
    "█": 0xDB, "▀": 0xDF, "▄": 0xDC, "░": 0xB0, "▒": 0xB1, "▓": 0xB2, "■": 0xFE,
    "═": 0xCD, "║": 0xBA, "╔": 0xC9, "╗": 0xBB, "╚": 0xC8, "╝": 0xBC, "─": 0xC4,
    "·": 0xFA, "»": 0xAF, "«": 0xAE, "≡": 0xF0,
}


def cp437(text):
    out = bytearray()
    for ch in text:
        assert ch in "\x1b\r\n" or ord(ch) >= 0x20, "a control byte drawn as a glyph: %r" % ch
        if ch in CP437:
            out.append(CP437[ch])
        elif ord(ch) < 128:
            out.append(ord(ch))
        else:
            sys.exit("no CP437 form for %r" % ch)
    return bytes(out)


def sgr(*codes):
    return ESC + "[" + ";".join(str(c) for c in codes) + "m"


def at(row, column):
    return ESC + "[%d;%dH" % (row, column)


CLEAR = sgr(0) + ESC + "[2J" + at(1, 1)

# Letters of the logo, 4 pixels wide (T 3, I 1), 5 high.
FONT = {
    "V": ["#  #", "#  #", "#  #", "#  #", " ## "],
    "O": [" ## ", "#  #", "#  #", "#  #", " ## "],
    "R": ["### ", "#  #", "### ", "# # ", "#  #"],
    "A": [" ## ", "#  #", "####", "#  #", "#  #"],
    "N": ["#  #", "## #", "# ##", "#  #", "#  #"],
    "T": ["###", " # ", " # ", " # ", " # "],
    "I": ["#", "#", "#", "#", "#"],
    "S": [" ###", "#   ", " ## ", "   #", "### "],
}


def logo_grid(word, pixel):
    """Rows of cells: 'F' filled, 'S' shadow, ' ' empty. A pixel is two columns wide."""
    rows = [""] * 5
    for i, letter in enumerate(word):
        for r in range(5):
            rows[r] += (" " if i else "") + FONT[letter][r]
    width = len(rows[0]) * 2 + 1
    grid = [[" "] * width for _ in range(5)]
    for r in range(5):
        for x, p in enumerate(rows[r]):
            if p == "#":
                grid[r][2 * x] = grid[r][2 * x + 1] = "F"
    # A thin shadow on the right of each stroke gives the letters some depth.
    for r in range(5):
        for c in range(width - 1, 0, -1):
            if grid[r][c] == " " and grid[r][c - 1] == "F":
                grid[r][c] = "S"
    return grid


def render_cells(cells):
    """cells: list of (text, sgr codes); emits an SGR only when the colour changes."""
    out, current = "", None
    for text, codes in cells:
        if codes != current:
            out += sgr(*codes)
            current = codes
        out += text
    return out


def centred(width):
    return " " * ((79 - width) // 2)


def logo(word_colours, shadow, pixel, band, subtitle, tag):
    grid = logo_grid("VORANTIS", pixel)
    width = len(grid[0])
    lines = ["", ""]
    lines.append("  " + sgr(0, 34) + "▄" * 75)
    lines.append("")
    for r, row in enumerate(grid):
        cells = []
        for c in row:
            if c == "F":
                cells.append((pixel, word_colours[min(r, len(word_colours) - 1)]))
            elif c == "S":
                cells.append(("░", shadow))
            else:
                cells.append((" ", (0,)))
        lines.append(centred(width) + render_cells(cells))
    lines.append("")
    lines.append("")
    lines.append(centred(len(subtitle)) + sgr(0, 1, 37) + subtitle)
    lines.append("")
    for r, (chars, codes) in enumerate(band):
        lines.append("  " + sgr(*codes) + chars * (75 // len(chars)))
    lines.append("")
    lines.append(centred(len(tag)) + sgr(0, 36) + tag)
    lines.append("  " + sgr(0, 34) + "▀" * 75 + sgr(0))
    return CLEAR + "\r\n".join(lines) + "\r\n"


def prompt_frames(frames):
    return "%d\r\n" % len(frames) + "".join(f + sgr(0) + "\r\n" for f in frames)


def scanner_prompts():
    """A light runs along two bars on each side of the prompt text and back."""
    text = "  press any key to continue  "
    positions = list(range(10)) + list(range(8, 0, -1))
    frames = []
    for p in positions:
        def bar(pos):
            cells = []
            for i in range(10):
                d = abs(i - pos)
                glyph, codes = {0: ("█", (0, 1, 36)), 1: ("▓", (0, 36))}.get(d, ("░", (0, 34)))
                cells.append((glyph, codes))
            return render_cells(cells)
        lit = (0, 1, 37) if p % 2 == 0 else (0, 37)
        frames.append("     " + bar(p) + sgr(*lit) + text + bar(9 - p))
    return frames


def marching_prompts():
    """Arrows march towards the prompt text from both sides, in warm colours."""
    text = " hit a key to enter "
    frames = []
    for k in range(6):
        left = "".join("»" if (i - k) % 3 == 0 else "·" for i in range(18))
        right = "".join("«" if (i + k) % 3 == 0 else "·" for i in range(18))
        glow = (0, 1, 33) if k % 2 == 0 else (0, 33)
        frames.append("       " + sgr(0, 31) + left + sgr(*glow) + " ■" + sgr(0, 1, 37, 41) + text
                      + sgr(*glow) + "■ " + sgr(0, 31) + right)
    return frames


def frame_line(left, fill, right, codes=(0, 1, 34)):
    return " " + sgr(*codes) + left + fill * 76 + right


def boxed(text, codes=(0, 37), indent=3):
    body = " " * indent + text
    body += " " * (76 - len(body))
    return " " + sgr(0, 1, 34) + "║" + sgr(*codes) + body + sgr(0, 1, 34) + "║"


def notice():
    rows = [
        frame_line("╔", "═", "╗"),
        boxed("≡≡ V O R A N T I S ≡≡".center(70), (0, 1, 36)),
        boxed(("─" * 40).center(70), (0, 34)),
        boxed(""),
        boxed("Welcome, caller. You have reached a private bulletin board system.", (0, 1, 37)),
        boxed(""),
        boxed("Members log on to read and write in the message areas, fetch files"),
        boxed("from the libraries and page the sysop for a chat. New callers are"),
        boxed("welcome to apply for an account after logging on."),
        boxed(""),
        boxed("Keep your handle and your words civil: abuse of the board, its users"),
        boxed("or its sysop ends the visit at once, and the line with it."),
        boxed(""),
        boxed("Make your choice below.", (0, 1, 33)),
        boxed(""),
        boxed(""),  # row 17: the overlay's first line
        boxed(""),  # row 18: the overlay's second line
        boxed(""),
        boxed("any key toggles the choice " + "·" + " ENTER confirms it", (0, 36)),
        frame_line("╚", "═", "╝"),
    ]
    # Row 2 onwards; row 1 stays blank, row 21 is the last one drawn.
    return CLEAR + "\r\n" + "\r\n".join(rows) + sgr(0) + "\r\n"


OVERLAY_WIDTH = 44


def overlay_line(selected, label, hint, colour):
    if selected:
        head = sgr(0, 1, 37, colour) + " » " + label.ljust(9) + "« "
        tail = sgr(0, 1, 37) + "  " + hint
    else:
        head = sgr(0, 34) + "   " + label.ljust(9) + "  "
        tail = sgr(0, 34) + "  " + hint
    visible = 14 + 2 + len(hint)
    return head + tail + " " * (OVERLAY_WIDTH - visible) + sgr(0)


def overlay(choice):
    on = overlay_line(choice == 1, "LOG ON", "enter the board", 44)
    off = overlay_line(choice == 2, "LOG OFF", "hang up the line", 41)
    return on + "\r\n" + off + "\r\n"


def goodbye():
    rows = [""] * 6
    rows.append(centred(60) + sgr(0, 34) + "▄" * 60)
    # Each blue band ends with a reset: the next row's leading blanks are drawn in the attribute
    # in force, and would show as a blue stub at the left.
    rows.append(centred(60) + sgr(0, 1, 37, 44) + "thank you for calling".center(60) + sgr(0))
    rows.append(centred(60) + sgr(0, 37, 44) + "the line will be dropped now".center(60) + sgr(0))
    rows.append(centred(60) + sgr(0, 34) + "▀" * 60)
    rows.append("")
    rows.append(centred(60) + sgr(0, 36) + "call again soon".center(60))
    rows.append("")
    return CLEAR + "\r\n".join(rows) + sgr(0) + "\r\n"


NOANSI = """This board draws its screens with ANSI colour graphics, and your
terminal did not answer the ANSI check.

Please set your terminal program to ANSI (or ANSI-BBS) emulation and
call again. The line will be dropped now.
"""

CONFIG = """; VORANTIS configuration
;
; Four values, one per line, in this order. A line holding a ';' anywhere is a
; comment and is skipped whole, so never put a comment after a value.
;
; 1. column of the log on / log off choice (0 to 255)
6
; 2. row of the choice (0 to 255); its second line is drawn one row below
17
; 3. ANSI check: NO, no or No lets callers without ANSI in unannounced;
;    anything else tells callers about the check and disconnects them
yes
; 4. log level: 1 logs nothing, 2 logs remote calls only, 3 logs everything
3
"""


def write(name, data):
    path = os.path.join(ROOT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else cp437(data))


def crlf(text):
    return text.replace("\n", "\r\n")


def main():
    blue_band = [("░", (0, 34)), ("▒", (0, 34)), ("▓", (0, 34)), ("▒", (0, 36)), ("░", (0, 36))]
    write("ansi/logo.a1", logo([(0, 1, 36), (0, 1, 36), (0, 36), (0, 36), (0, 34)], (0, 34), "█",
                               blue_band, "a doorway to the board", "online " + "·" + " 80x25 " + "·" + " cp437"))
    write("ansi/prompt.a1", prompt_frames(scanner_prompts()))
    red_band = [("▓▒░", (0, 31)), ("▒", (0, 31)), ("░▒▓", (0, 33)), ("▒", (0, 33)), ("▓▒░", (0, 31))]
    write("ansi/logo.a2", logo([(0, 1, 33), (0, 1, 33), (0, 33), (0, 31), (0, 31)], (0, 31), "▓",
                               red_band, "the board is open", "node ready " + "·" + " caller connected"))
    write("ansi/prompt.a2", prompt_frames(marching_prompts()))
    write("ansi/vorantis.ans", notice())
    write("ansi/pos1.ans", overlay(1))
    write("ansi/pos2.ans", overlay(2))
    write("ansi/goodbye.ans", goodbye())
    write("ansi/noansi.asc", crlf(NOANSI))
    write("vorantis.cfg", crlf(CONFIG))
    for name in ("ansi/prompt.a1", "ansi/prompt.a2"):
        with open(os.path.join(ROOT, name), "rb") as f:
            for line in f.read().split(b"\r\n")[1:]:
                assert len(line) <= 255, (name, len(line))


if __name__ == "__main__":
    main()
