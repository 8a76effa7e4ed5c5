#pragma once
// The configuration file, vorantis.cfg in the program directory: the overlay's column and row,
// the ANSI check and the log level, as the first four lines that hold no ';'.
#include <cstdint>

#include "common/line_reader.h"
#include "common/short_text.h"

// Reads the file into DoorState's choiceColumn, choiceRow, ansiCheck and logLevel.
// A file that cannot be opened ends the run with status 10 ("FILENAME (... WAS NOT FOUND!"),
// a value that is not a number from 0 to 255 with 15 ("ERROR iN FILE ( ... )").
void loadConfig();
// The four values from an open file into DoorState, as loadConfig reads them (a bad number ends
// the run with 15); the reader tells the line the run ended on.
void readConfigValues(LineReader& reader);

// The next line whose first 255 bytes hold no ';' (a comment, skipped whole); empty text once the
// file is over.
ShortText readConfigLine(LineReader& reader);
// The next value line as a number from 0 to 255. Anything else ends the run with status 15: a
// value outside the byte's range is refused rather than cut to 8 bits.
std::uint8_t readConfigNumber(LineReader& reader);
