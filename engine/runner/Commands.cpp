/*
 * Holds the table of command words and derives from it the command list, the lookup of a word and
 * the words offered for completion. Whether a command can run is decided in two separate steps:
 * whether this build has it, which looks for its tool on disk at each call, and whether this
 * system supports it at all. Longer usage texts are chosen by word; some stand here and others
 * come from the command's own module. Two small helpers search an argument list.
 */
#include "engine/runner/Commands.h"

#include <unistd.h>

#include <algorithm>

#include "engine/runner/installer/Installer.h"
#include "engine/runner/purge/Purge.h"
#include "engine/runner/relay/ToolEnvironment.h"
#include "engine/runner/touchid/TouchId.h"

namespace tovra::engine {

// The order of the rows is the order in the command list and in the completion words. The table is
// built at the first call and lives until the program ends, so pointers and references to its rows
// stay valid. A new row shows up in the list and in completion by itself, but its usage text needs
// a branch in commandUsage.
const std::vector<CommandInfo>& commandTable() {
    static const std::vector<CommandInfo> table = {
        {"clean", "Remove caches, logs and the Trash (shows what it would remove)", ""},
        {"duplicates", "Find duplicate files and look-alike photos", "tovra-duplicates"},
        {"analyze", "Show where disk space goes", "tovra-analyze"},
        {"status", "Show the machine's health: processor, memory, disks, network", "tovra-status"},
        {"sensors", "Show temperatures and fan speeds", "tovra-sensors"},
        {"battery", "Show the battery and limit how far it charges", "tovra-battery"},
        {"history", "Show what earlier runs removed", ""},
        {"settings", "Show and change settings; put the tovra command on your PATH", ""},
        {"completion", "Set up tab completion of tovra in bash, zsh and fish", ""},
        {"installer", "Remove installer files you no longer need", ""},
        {"purge", "Remove build folders of your projects", ""},
        {"privacy", "Wipe browser and app traces", "tovra-privacy"},
        {"slim", "Remove code for other processors from apps", ""},
        {"optimize", "Run maintenance tasks", ""},
        {"uninstall", "Remove apps and what they leave behind", ""},
        {"updates", "Update apps", "tovra-updates"},
        {"touchid", "Set up your fingerprint for sudo", ""},
    };
    return table;
}

// Compares whole words with case, so "Clean" or "cle" finds nothing and gives nullptr. The pointer
// leads into the static table and is not the caller's to free.
const CommandInfo* findCommand(const std::string& word) {
    for (const CommandInfo& c : commandTable())
        if (word == c.word)
            return &c;
    return nullptr;
}

bool commandAvailable(const CommandInfo& c) {
    // This test has to come before the next one, which reads the first character of the tool name.
    if (!c.tool)
        return false;
    // An empty tool name marks a command the engine runs itself, so there is no file to look for.
    // Otherwise the tool must be executable in toolDir(): for "analyze" that is toolDir() +
    // "/tovra-analyze".
    return !*c.tool || ::access((toolDir() + "/" + c.tool).c_str(), X_OK) == 0;
}

std::optional<std::string> commandMissingHere(const CommandInfo& c) {
    // The view makes the comparisons below compare characters; two const char* values would
    // compare addresses.
    const std::string_view word = c.word;
    if (word == "slim")
        return "programs here are built for one processor";
    // This answer comes from a check made at each call, while the one for slim is fixed. Its text
    // ends up in brackets in the command list, so it should read well there.
    if (word == "touchid")
        return fingerprintSupportMissing();
    return std::nullopt;
}

// Commands this system cannot run are gathered in a text of their own while the table is walked
// once, and are added after the others. Both groups thus keep the order of the table.
std::string commandListText() {
    std::string out =
        "Usage: tovra <command> [options]\n"
        "\n"
        "Tovra keeps this computer tidy. Commands that remove something show what they\n"
        "would remove first and change nothing until you confirm.\n"
        "\n"
        "Commands:\n";
    std::string missing;
    for (const CommandInfo& c : commandTable()) {
        std::string word = c.word;
        // Pads the word to 12 characters, so that "clean" gets 7 spaces and the summaries start in
        // column 14 after the indent of 2. The reason below is indented by the same 14. resize
        // would cut a word longer than 12; the longest now, such as "duplicates", have 10.
        word.resize(12, ' ');
        // Asked before commandAvailable, so a command that cannot work here is listed once, with
        // its reason, and not also as missing from the build.
        if (auto why = commandMissingHere(c)) {
            missing += "  " + word + c.summary + "\n" + std::string(14, ' ') + "(" + *why + ")\n";
            continue;
        }
        out += "  " + word + c.summary + (commandAvailable(c) ? "" : " (not in this build yet)") +
               "\n";
    }
    // The heading appears only when there is something to put under it.
    if (!missing.empty())
        out += "\nNot on this system:\n" + missing;
    out +=
        "\n"
        "Run tovra <command> --help for a command's options; tovra --version prints\n"
        "the version.\n";
    return out;
}

// The result goes as it is into the completion scripts of bash, zsh and fish, where spaces
// separate the words; a command word must therefore hold no space or shell quote. It depends on
// the tools present now, so it can differ from one run to the next.
std::string availableCommandWords() {
    std::string out;
    for (const CommandInfo& c : commandTable()) {
        if (!commandAvailable(c))
            continue;
        // A space goes before each word but the first, so the text neither starts nor ends with
        // one.
        if (!out.empty())
            out += ' ';
        out += c.word;
    }
    return out;
}

// The branches are tried from top to bottom and the first match returns. The texts are adjacent
// literals that the compiler joins, so a line without its \n runs into the next one.
std::string commandUsage(const std::string& word) {
    // The section ids, the 15 minutes and the default plan path are plain text here. Nothing ties
    // them to cleanSections() or to the code that applies a plan, so a change there has to be
    // repeated here.
    if (word == "clean")
        return "Usage: tovra clean --dry-run [--plan-out FILE] [--external VOLUME]\n"
               "                         [--skip-section SECTION]...\n"
               "       tovra clean --apply-plan FILE\n"
               "       tovra clean --detail-group GROUP --run RUN\n"
               "\n"
               "Remove what programs rebuild by themselves: caches, logs, the Trash, developer\n"
               "tool caches. The dry run lists what it found and writes a plan of the groups\n"
               "marked \u2713; applying the plan removes only what the dry run listed, each file\n"
               "checked again first. Deletion is permanent.\n"
               "\n"
               "Options:\n"
               "  --dry-run              List what can be removed; nothing is changed\n"
               "  --plan-out FILE        Where the dry run writes its plan (default:\n"
               "                         ~/.local/share/tovra/plans/cli-clean.json)\n"
               "  --apply-plan FILE      Remove what the plan selects (within 15 minutes of\n"
               "                         the dry run)\n"
               "  --external VOLUME      Clean a removable volume under /media/$USER: its\n"
               "                         Trash and files other systems left there\n"
               "  --skip-section SECTION With --dry-run: leave that section (user_caches, trash,\n"
               "                         logs, app_support, app_leftovers, dev_tools, system)\n"
               "                         unscanned; may be given again\n"
               "  --detail-group GROUP   With --run: list what one group of a dry run holds\n"
               "  --run RUN              The run id of that dry run\n"
               "  --events               Machine mode for the Tovra app (JSON lines)\n"
               "  -h, --help             Show this help\n"
               "\n"
               "Left alone always: the folders in your clean list (tovra settings --json shows\n"
               "it), Tovra's own folders, and anything outside your home folder. With\n"
               "TOVRA_REQUEST_ADMIN=1 and a sudo askpass helper it also lists package downloads,\n"
               "old system journals, crash reports and old files in /var/tmp.\n"
               "\n"
               "Examples:\n"
               "  tovra clean --dry-run\n"
               "  tovra clean --apply-plan ~/.local/share/tovra/plans/cli-clean.json\n"
               "  tovra clean --dry-run --external /media/$USER/USB\n";
    // The range and the default of --limit are written out by hand and must follow the code that
    // reads the option.
    if (word == "history")
        return "Usage: tovra history [--json] [--limit N | --run RUN | --search TEXT]\n"
               "\n"
               "What earlier runs removed, newest first, from Tovra's operations log.\n"
               "\n"
               "Options:\n"
               "  --limit N       The last N runs, 1 to 200 (default 20)\n"
               "  --run RUN       Every file one run removed, moved or left in place\n"
               "  --search TEXT   The runs that touched a path containing TEXT\n"
               "  --json          One JSON document, for scripts and the app\n"
               "  -h, --help      Show this help\n"
               "\n"
               "Examples:\n"
               "  tovra history\n"
               "  tovra history --search Downloads\n";
    // The four list names and the subcommands also stand in the completion scripts in
    // CompletionCommand.cpp; a new one has to be added in both places. The doubled backslash in
    // the last example prints as \n, for the user's printf to read.
    if (word == "settings")
        return "Usage: tovra settings --json\n"
               "       tovra settings write LIST < FILE\n"
               "       tovra settings reset LIST\n"
               "       tovra settings cli-status FOLDER...\n"
               "       tovra settings cli-install FOLDER | cli-remove FOLDER\n"
               "\n"
               "Tovra's settings: the folders clean leaves alone (clean-list), the\n"
               "maintenance tasks never run (optimize-list), the folders searched for projects\n"
               "(purge-paths) and the engine's time limits (engine-conf).\n"
               "\n"
               "Commands:\n"
               "  --json               Print every setting as one JSON document\n"
               "  write LIST           Replace a list with standard input, one entry a line\n"
               "  reset LIST           Back to the default list\n"
               "  cli-status FOLDER... Say whether FOLDER/tovra is this tovra command\n"
               "  cli-install FOLDER   Put the tovra command in FOLDER (a folder on your PATH)\n"
               "  cli-remove FOLDER    Take it away again\n"
               "  uninstall-tovra --app FOLDER [--cli FOLDER]... [--settings] [--logs]\n"
               "                       [--caches] [--dry-run]\n"
               "                       Remove Tovra installed in your home folder\n"
               "  -h, --help           Show this help\n"
               "\n"
               "Examples:\n"
               "  tovra settings cli-install ~/.local/bin\n"
               "  printf '~/.cache/keep-me\\n' | tovra settings write clean-list\n";
    if (word == "completion")
        return "Usage: tovra completion [--dry-run]\n"
               "\n"
               "Set up tab completion of tovra for bash, zsh and fish, for the shells installed.\n"
               "Asks before writing anything.\n"
               "\n"
               "Options:\n"
               "  --dry-run    Say what would be written; change nothing\n"
               "  -h, --help   Show this help\n";
    // The sensors tool's own help is one line; a person typing the command gets more.
    if (word == "sensors")
        return "Usage: tovra sensors [--json] [--watch [--interval SECONDS]]\n"
               "\n"
               "Temperatures, fan speeds, voltages and power readings of this machine, from the\n"
               "kernel's hardware monitors (/sys/class/hwmon).\n"
               "\n"
               "Options:\n"
               "  --json                One JSON document, for scripts\n"
               "  --watch               Print the readings again and again until stopped\n"
               "  --interval SECONDS    With --watch: seconds between readings (default 2)\n"
               "  -h, --help            Show this help\n"
               "\n"
               "Examples:\n"
               "  tovra sensors\n"
               "  tovra sensors --watch --interval 5\n";
    // These two commands keep their usage text in their own modules, so it is changed there.
    if (word == "installer")
        return installerUsage();
    if (word == "purge")
        return purgeUsage();
    if (const CommandInfo* c = findCommand(word); c && !c->tool)
        return "tovra " + word + ": " + c->summary + ".\nNot in this build yet.\n";
    // Reached for tool commands and unknown words, but also for engine commands without a branch
    // above, such as optimize or uninstall. An empty text therefore does not prove that the word
    // belongs to a tool.
    return "";
}

// Looks at each argument whatever stands before it, so a -h given as the value of another option
// counts as well.
bool asksForHelp(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& a) { return a == "--help" || a == "-h"; });
}

bool hasArgument(const std::vector<std::string>& args, const char* word) {
    // The elements are strings, so this compares text and not addresses. Only an equal argument
    // counts: "--json" is not found in "--json=1".
    return std::find(args.begin(), args.end(), word) != args.end();
}

}  // namespace tovra::engine
