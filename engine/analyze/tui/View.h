#pragma once

// The text of one screen of the terminal view: plain lines with colour sequences in them.
// Every name and path from the disk is made inert before it is drawn.

#include <string>

#include "engine/analyze/tui/Model.h"

namespace tovra::analyze::tui {

std::string view(const Model& m);

std::string uninstallCommandForApp(const std::string& name);
bool isAppBundleEntry(const DirEntry& row);

}  // namespace tovra::analyze::tui
