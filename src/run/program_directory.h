#pragma once
// The program directory, the theme choice and the banner's command-line text.
#include <string>
#include <vector>

#include "common/short_text.h"

// The directory of the running program file, with its trailing '/'; empty when the program's path
// holds no '/', so that names are then taken relative to the current directory. Every file the
// door opens is named as this followed by a relative name such as "ansi/pos1.ans".
//
// A native path: kept whole (a directory deeper than 255 bytes must not be cut into another
// directory's name); only the log texts that quote it are cut at 255 like every ShortText.
std::string programDirectory();

// Counts the themes ("ansi/logo.aN" and "ansi/prompt.aN" both openable, N from 1 without gaps,
// at most 99) and picks one uniformly, seeded from the clock. Returns its number as text.
// No theme at all ends the run with "NO CONFIG FOUND!" on the console and status 1.
ShortText chooseTheme();
// The number of themes the probe finds (0 to 99), the count chooseTheme picks from.
int countThemes();

// Every argument, in order, each followed by one blank; cut at 255 bytes.
ShortText commandLineText(const std::vector<std::string>& arguments);
