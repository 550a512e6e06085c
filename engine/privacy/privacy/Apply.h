#pragma once

// The apply run's file copies. The run itself is Scanner::Apply: it edits settings files,
// databases and preferences after backing them up, and hands every path to delete to the
// engine as a record; it never removes a path.

#include <string>

namespace tovra::privacy {

// Copies the file's bytes into a new 0600 file beside the destination and renames it there
// only once everything is written and synced. "" on success.
std::string copyFile(const std::string& source, const std::string& destination);

}  // namespace tovra::privacy
