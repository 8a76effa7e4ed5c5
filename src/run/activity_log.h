#pragma once
// The activity log, vorantis.log in the program directory: one stamped line per event, CR LF
// ended, appended and never read back. Whether a line is written depends on the log level and
// on local mode; the file work itself (the end-of-file-mark cut, the lock shared by concurrent
// doors, failures ending the run) is the platform's appendToLog.
#include <cstdint>

#include "common/short_text.h"

// Records one event. At level 3 every line is written, at level 2 only while localMode is false,
// at level 1 none (and the file is then neither opened nor created). The message "empty" (exactly,
// lower case) writes an empty separator line; any other message is written as
// "MM/DD/YYYY HH:MM:SS " 0xFE " " message, cut to 255 bytes, then CR LF. A control byte of the
// message (0x00-0x1F, 0x7F) is written as a visible escape (^Z, ^M, ^?), so that no text put in
// a message can cut the log or forge a line; the cut applies to the line as written.
// A log that cannot be written ends the run with a one-line console message.
void logEvent(const ShortText& message);

// The decimal text of n, with a "0" in front when n is below 10.
ShortText twoDigits(std::uint16_t n);
// "MM/DD/YYYY" from the system date (the year in full).
ShortText dateStamp();
// "HH:MM:SS" from the system time of day, 24-hour clock.
ShortText timeStamp();
