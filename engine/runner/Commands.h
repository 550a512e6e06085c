#pragma once

// Every command word of `tovra`, with its one line for the command list and whether this build
// can run it. Help, the command list and shell completion all read this one table.

#include <optional>
#include <string>
#include <vector>

namespace tovra::engine {

struct CommandInfo {
    const char* word;
    const char* summary;
    // The tool the command runs, "" for the engine's own commands, nullptr for a command this
    // build does not have yet.
    const char* tool;
};

const std::vector<CommandInfo>& commandTable();
const CommandInfo* findCommand(const std::string& word);
// Engine commands always; tool commands when their tool is beside the engine.
bool commandAvailable(const CommandInfo& c);

// Why this system cannot run the command at all (not a missing tool of this build); none when
// it can. The command list names these apart.
std::optional<std::string> commandMissingHere(const CommandInfo& c);

// `tovra`, `tovra help`, `tovra --help`.
std::string commandListText();
// The words completion offers, space-separated, in table order.
std::string availableCommandWords();

// The usage of an engine command (or the line of one this build lacks); empty for the tools,
// which print their own.
std::string commandUsage(const std::string& word);

// True when `args` ask for help ("--help" or "-h"), wherever they stand.
bool asksForHelp(const std::vector<std::string>& args);

// True when `word` stands among `args` as a whole argument.
bool hasArgument(const std::vector<std::string>& args, const char* word);

}  // namespace tovra::engine
