#pragma once

// Preference keys of the desktop's settings store, handled through the `dconf` program: the
// domain of a definition is a dconf folder ("/org/gtk/settings/file-chooser/"), the key a key
// in it, the system's own (never one on PATH). TOVRA_DEFAULTS names another program with the
// same read, dump and reset commands.

#include <string>
#include <tuple>

#include "base/Expected.h"

namespace tovra::privacy {

std::string defaultsBin();
bool defaultsAllowed();
bool probeDefaults(const std::string& domain, const std::string& key);
std::string exportDefaults(const std::string& domain, const std::string& file);  // "" on success
base::Expected<bool, std::string> applyDefaults(const std::string& domain, const std::string& key);

std::string defaultsTarget(const std::string& domain, const std::string& key);
struct DefaultsTarget {
    std::string domain, key;
    bool ok = false;
};
DefaultsTarget splitDefaultsTarget(const std::string& text);

}  // namespace tovra::privacy
