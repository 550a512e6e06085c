/*
 * Sets up tab completion of tovra for those of bash, zsh and fish found on PATH. It first works
 * out a list of steps by comparing the files on disk with what they should hold, shows that list,
 * asks, and only then carries the steps out in order. A finished setup gives an empty list, so
 * running it again changes nothing. The scripts are templates that receive the command words when
 * the list is made.
 */
#include "engine/runner/CompletionCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/Commands.h"
#include "platform/Paths.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

// In bash COMP_CWORD is 1 for the first word after tovra. The plain return leaves COMPREPLY empty,
// and -o default then falls back to file names. @COMMANDS@ is replaced in plan().
constexpr const char* kBash = R"(# tab completion of the tovra command
_tovra() {
    local cur=${COMP_WORDS[COMP_CWORD]} words
    if ((COMP_CWORD == 1)); then
        words="@COMMANDS@"
    elif [[ ${COMP_WORDS[1]} == settings ]] && ((COMP_CWORD == 2)); then
        words="--json write reset cli-status cli-install cli-remove uninstall-tovra"
    elif [[ ${COMP_WORDS[1]} == settings && ${COMP_WORDS[2]} == @(write|reset) ]] && ((COMP_CWORD == 3)); then
        words="clean-list optimize-list purge-paths engine-conf"
    elif [[ ${COMP_WORDS[1]} == touchid ]] && ((COMP_CWORD == 2)); then
        words="status enable disable"
    elif [[ ${COMP_WORDS[1]} == touchid ]] && ((COMP_CWORD == 3)); then
        words="--dry-run"
    elif [[ ${COMP_WORDS[1]} == optimize ]]; then
        words="--dry-run --only"
    elif [[ ${COMP_WORDS[1]} == uninstall ]]; then
        words="--list --dry-run --plan-out --apply-plan --permanent"
    else
        return
    fi
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
}
complete -o default -F _tovra tovra
)";

// The #compdef line has to stay first, since compinit reads it to tie the file to the command.
// CURRENT and words count from 1 with tovra itself, so each position is one higher than in the
// bash script.
constexpr const char* kZsh = R"(#compdef tovra
# tab completion of the tovra command
if ((CURRENT == 2)); then
    compadd -- @COMMANDS@
elif [[ $words[2] == settings ]] && ((CURRENT == 3)); then
    compadd -- --json write reset cli-status cli-install cli-remove uninstall-tovra
elif [[ $words[2] == settings && $words[3] == (write|reset) ]] && ((CURRENT == 4)); then
    compadd -- clean-list optimize-list purge-paths engine-conf
elif [[ $words[2] == touchid ]] && ((CURRENT == 3)); then
    compadd -- status enable disable
elif [[ $words[2] == touchid ]] && ((CURRENT == 4)); then
    compadd -- --dry-run
elif [[ $words[2] == optimize ]]; then
    compadd -- --dry-run --only
elif [[ $words[2] == uninstall ]]; then
    compadd -- --list --dry-run --plan-out --apply-plan --permanent
    _files
else
    _files
fi
)";

// -f turns file names off; the line for uninstall goes without it, so files are still offered
// there. Each "not" condition stops the list of subcommands once one has been typed.
constexpr const char* kFish = R"(# tab completion of the tovra command
complete -c tovra -f -n __fish_use_subcommand -a '@COMMANDS@'
complete -c tovra -f -n '__fish_seen_subcommand_from settings; and not __fish_seen_subcommand_from --json write reset cli-status cli-install cli-remove uninstall-tovra' -a '--json write reset cli-status cli-install cli-remove uninstall-tovra'
complete -c tovra -f -n '__fish_seen_subcommand_from write reset' -a 'clean-list optimize-list purge-paths engine-conf'
complete -c tovra -f -n '__fish_seen_subcommand_from touchid; and not __fish_seen_subcommand_from status enable disable' -a 'status enable disable'
complete -c tovra -f -n '__fish_seen_subcommand_from enable disable' -a '--dry-run'
complete -c tovra -f -n '__fish_seen_subcommand_from optimize' -a '--dry-run --only'
complete -c tovra -n '__fish_seen_subcommand_from uninstall' -a '--list --dry-run --plan-out --apply-plan --permanent'
)";

// zsh finds completion functions only in folders on fpath, set before compinit runs.
constexpr const char* kZshrcLine = "fpath=(~/.zfunc $fpath); autoload -Uz compinit && compinit";

// One change to make on disk: either a whole file to write or a single line to add.
struct Step {
    fs::path file;
    // For an added line this is the bare text; apply() puts in the newlines.
    std::string content;
    bool append = false;  // a line added to a shell's start-up file
};

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    std::size_t start = 0;
    // The <= lets an empty last entry through once, where dir is empty and is skipped; start then
    // passes the size and the loop ends. For "/a:/b" the passes look in "/a" and "/b".
    while (start <= rest.size()) {
        std::size_t end = rest.find(':', start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string dir = rest.substr(start, end - start);
        start = end + 1;
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// Follows a symlink: start-up files often live in a dotfiles folder.
std::string readText(const fs::path& file) {
    // A file that cannot be opened reads as empty text, so a missing script differs from the
    // wanted one and becomes a step.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts only a whole line, so the text behind a "#" or with more words after it is not taken for
// the line itself.
bool hasLine(const std::string& text, const std::string& line) {
    std::size_t at = 0;
    while ((at = text.find(line, at)) != std::string::npos) {
        const bool starts = at == 0 || text[at - 1] == '\n';
        const std::size_t end = at + line.size();
        if (starts && (end == text.size() || text[end] == '\n'))
            return true;
        // Going on after the match misses nothing: the line holds no newline, so no line can begin
        // inside it.
        at = end;
    }
    return false;
}

// What is left to do: files whose content differs and start-up lines not yet there.
std::vector<Step> plan(std::vector<std::string>& shells) {
    const fs::path home = platform::homeDir();
    std::vector<Step> steps;
    // Only the commands this build has are offered.
    auto want = [&](const fs::path& file, std::string content) {
        // The 10 is the length of @COMMANDS@. Each template must hold that mark once: only the
        // first is replaced, and without any, replace would throw.
        content.replace(content.find("@COMMANDS@"), 10, availableCommandWords());
        // Compares the whole text, so a script is also written anew when the set of available
        // commands has changed.
        if (readText(file) != content)
            steps.push_back({file, content, false});
    };
    if (onPath("bash")) {
        // Recorded even when nothing is left to do, so the caller can tell "no shell" from
        // "already set up".
        shells.push_back("bash");
        want(platform::dataHome() / "bash-completion/completions/tovra", kBash);
    }
    if (onPath("zsh")) {
        shells.push_back("zsh");
        want(home / ".zfunc/_tovra", kZsh);
        // A separate test, because the script may be in place while the start-up line is missing,
        // or the reverse.
        if (!hasLine(readText(home / ".zshrc"), kZshrcLine))
            steps.push_back({home / ".zshrc", kZshrcLine, true});
    }
    if (onPath("fish")) {
        shells.push_back("fish");
        want(platform::configHome() / "fish/completions/tovra.fish", kFish);
    }
    return steps;
}

void say(const std::string& line) {
    (void)base::writeAll(STDOUT_FILENO, line + "\n");
}

// Returns the error text, or nothing on success.
std::optional<std::string> apply(const Step& s) {
    if (s.append) {
        // Appended in place, so a start-up file keeps its link, mode, owner and every line.
        const std::string old = readText(s.file);
        // A file ending in "alias x=y" without a newline gets one first; otherwise the new line
        // would be glued to that one.
        const std::string line = (old.empty() || old.back() == '\n' ? "" : "\n") + s.content + "\n";
        // O_CREAT makes the start-up file, with mode 0644 less the umask, when there is none yet.
        base::UniqueFd fd(::open(s.file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        if (!fd.valid() || !base::writeAll(fd.get(), line))
            return s.file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::error_code ec;
    // An error here is not returned at once; the result of the write below decides.
    fs::create_directories(s.file.parent_path(), ec);
    auto w = base::writeFileAtomically(s.file, s.content, 0644);
    return w ? std::nullopt : std::optional(w.error().message());
}

}  // namespace

// The answer is read from the descriptor `input`; nothing is written to a shell's files before it
// has been accepted.
int runCompletion(const std::vector<std::string>& args, int input) {
    bool dryRun = false;
    for (const auto& a : args) {
        if (a != "--dry-run") {
            (void)base::writeAll(
                STDERR_FILENO,
                "tovra: unknown option " + a + "; run tovra completion --help for the options\n");
            return exit_status::usage;
        }
        dryRun = true;
    }
    std::vector<std::string> shells;
    const auto steps = plan(shells);
    if (shells.empty()) {
        say("No bash, zsh or fish is installed; there is nothing to set up.");
        return exit_status::ok;
    }
    if (steps.empty()) {
        say("Tab completion of tovra is already set up.");
        return exit_status::ok;
    }
    if (dryRun)
        say("DRY RUN: nothing is written.");
    // Printed in a dry run and before the question alike, so the user agrees to the very steps
    // that are applied below.
    for (const auto& s : steps)
        say(s.append ? "Would add " + s.content + " to " + s.file.string()
                     : "Would write " + s.file.string());
    if (dryRun)
        return exit_status::ok;

    say("Set up tab completion? Press Return to go on, or type n to stop.");
    std::string answer;
    bool confirmed = false;  // a whole line; end of input alone is no answer
    // Reads byte by byte, so nothing after the newline is taken from `input`. End of input or a
    // read error ends the loop too.
    for (char c = 0; ::read(input, &c, 1) == 1;) {
        // Assigned anew for each byte: "y" and then end of input leaves it false, and nothing is
        // changed.
        if ((confirmed = c == '\n'))
            break;
        answer += c;
    }
    // An empty line, "y", "Y" and "yes" go on; any other text, "Yes" included, stops. Stopping
    // counts as success in the exit status.
    if (!confirmed || (!answer.empty() && answer != "y" && answer != "Y" && answer != "yes")) {
        say("Nothing was changed.");
        return exit_status::ok;
    }
    // Stops at the first failure and leaves the finished steps in place; a later run plans only
    // what still differs.
    for (const auto& s : steps) {
        if (auto error = apply(s)) {
            (void)base::writeAll(STDERR_FILENO,
                                 "tovra: cannot set up completion: " + *error + "\n");
            return exit_status::failure;
        }
        say(std::string("✓ ") + (s.append ? "Added a line to " : "Wrote ") + s.file.string());
    }
    return exit_status::ok;
}

}  // namespace tovra::engine
