#pragma once
// How findings name the callers' terminals that draw otherwise than the door's screen. An
// xterm-style terminal holds the cursor at column 80 until the next character comes and ignores
// the sequences it does not know. The door's own web page is xterm.js told to wrap at once: it
// wraps as the door does, but ignores unknown sequences as xterm-style terminals do.
inline constexpr const char* kXtermSequences = "an xterm-style terminal (PuTTY, xterm.js, most modern terminals)";
inline constexpr const char* kXtermWrap =
    "an xterm-style terminal (PuTTY, xterm, most modern terminals; not the door's web page, which wraps as the "
    "door does)";
inline constexpr const char* kXtermHome =
    "an xterm-style terminal (PuTTY, xterm, most modern terminals; not the door's web page, which homes it as the "
    "door does)";
