#pragma once
// File names under the program directory are found whatever the letter case of each component,
// since sysops bring DOS-era files in upper case (ANSI/LOGO.A1 serves ansi/logo.a1).
#include <string>

// The existing path that `path` names, comparing each missing component without regard to case
// (an exact match wins; among several case-insensitive matches the first in byte order). Where
// no component matches, the rest of `path` is kept as written, so a file can still be created.
std::string findFileName(const std::string& path);
