/*
 * Joins the name to the program directory with no separator added, and logs a failed open before
 * endRun is called with FileNotFound.
 */
#include "screens/screen_file.h"

#include <string>

#include "common/exit_code.h"
#include "run/activity_log.h"
#include "run/program_directory.h"

std::unique_ptr<InputFile> openScreenFile(const ShortText& name) {
  const std::string path = programDirectory() + name.str();
  auto file = os().openForReading(path);
  if (!file) {
    logEvent(ShortText("FILENAME (") + ShortText(path) + ") WAS NOT FOUND!");
    endRun(ExitCode::FileNotFound);
  }
  return file;
}
