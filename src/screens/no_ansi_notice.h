#pragma once
// The plain-text notice for a caller whose terminal gave no ANSI answer.

// Sends "ansi/noansi.asc" line by line to the caller (each line with CR LF) and shows the same
// lines raw on the local console; without the file, two built-in lines. Then waits for the
// output to drain, so that the caller can read it, and lowers DTR to hang up. Remote runs only.
void showNoAnsiNotice();

// The built-in notice as the caller gets it (the local copy spells its first line differently).
inline constexpr const char* kNoAnsiCallerLine = "YOU NEED AT LEAST ANSI-EMULATION TO ACCESS THIS BOARD.";
inline constexpr const char* kNoAnsiClickLine = "<CLICK>";
