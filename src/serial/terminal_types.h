#pragma once
// Which encoding a caller's terminal type asks for, where fossil.cfg names none: the name a
// telnet client gives (TERMINAL-TYPE) or $TERM on a terminal. Letter case does not count. UTF-8
// for the terminals of today's desktops and consoles, which all expect it:
//
//   xterm*  screen*  tmux*  rxvt-unicode*  urxvt*  alacritty*  foot*  kitty*  wezterm*
//   vte*  gnome*  konsole*  putty*  st  st-*  linux*
//
// (`linux` is the Linux console, UTF-8 in every current distribution, whose fonts hold the
// block and line glyphs). CP437 for every other name, among them the BBS clients' `ansi`,
// `ansi-bbs`, `syncterm` and `pcansi`, and when no name is given at all.
#include <string_view>

bool terminalTypeWantsUtf8(std::string_view name);
