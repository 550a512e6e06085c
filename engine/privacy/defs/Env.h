#pragma once

// The environment that cleaner definitions are read in: which system this is, the home folder,
// and how a path template becomes real paths. Only the home folder and the XDG base folders are
// ever substituted into a template, so a definition cannot be pointed elsewhere through an
// inherited variable.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::privacy::defs {

struct Env {
    std::string GOOS = "linux";
    std::string Home;
    std::function<std::string(const std::string&)> Getenv;
    // Never finds anything on this system; kept so definitions with registry values load.
    std::function<std::pair<std::string, bool>(const std::string&, const std::string&)> Registry;

    bool OSMatch(std::string_view expression) const;
    std::string Expand(const std::string& path) const;
    std::string CleanPath(const std::string& path) const;
    std::vector<std::string> Glob(const std::string& pattern) const;
    std::pair<std::string, bool> RegistryValue(const std::string& keyPath,
                                               const std::string& name) const;

    std::string getenv(const std::string& name) const;
    std::vector<std::string> tokens() const;
};

// The process's own environment.
Env Current();

bool HasGlob(std::string_view text);

// Every string that a template with "$$name$$" references stands for.
std::vector<std::string> expandMulti(const std::string& path,
                                     const std::map<std::string, std::vector<std::string>>& vars);

}  // namespace tovra::privacy::defs
