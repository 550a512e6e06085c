#pragma once

// Cleaner definitions: one XML document per app, describing where its traces are and how each
// option removes them. Read at run time from the definition folders; the tool knows no app
// by itself.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"
#include "engine/privacy/defs/Env.h"

namespace tovra::privacy::defs {

struct Action {
    std::string Command;
    std::string Search;
    std::string Path;
    std::map<std::string, std::string> Attrs;

    std::string Attr(const std::string& name) const;
    friend bool operator==(const Action&, const Action&) = default;
};

struct Option {
    std::string ID;
    std::string Label;
    std::string Description;
    std::string Warning;
    std::vector<Action> Actions;
    friend bool operator==(const Option&, const Option&) = default;
};

struct Running {
    std::string Type;
    std::string Value;
    bool SameUser = false;
    friend bool operator==(const Running&, const Running&) = default;
};

struct Cleaner {
    std::string ID;
    std::string Label;
    std::string Description;
    std::string File;
    std::vector<Running> RunningRules;
    std::map<std::string, std::vector<std::string>> Vars;
    std::vector<Option> Options;

    // Every real path a template stands for, in expansion order, without duplicates.
    std::vector<std::string> Paths(const Env& env, const std::string& pathTemplate) const;
    friend bool operator==(const Cleaner&, const Cleaner&) = default;
};

// Reads one definition document from memory. `yielded` is false (without an error) when the
// document describes nothing for this system.
struct Parsed {
    Cleaner cleaner;
    bool yielded = false;
};
base::Expected<Parsed, std::string> parseDefinition(const Env& env, std::string_view xml,
                                                    const std::string& file);

// Every definition file of the folders, later folders and later names winning, sorted by label.
base::Expected<std::vector<Cleaner>, std::string> Load(const Env& env,
                                                       const std::vector<std::string>& folders);

}  // namespace tovra::privacy::defs
