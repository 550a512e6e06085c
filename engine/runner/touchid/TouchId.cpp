/*
 * Answers the status, enable and disable commands for fingerprint sudo. runTouchId checks the
 * arguments and hands a change to changeTouchId, which works from a single readState result: the
 * text that showed the current state is the text withFingerprintLine edits. replaceAsRoot then
 * puts the new text in place, and the file is read again before success is reported.
 * TouchIdReporter carries each outcome to the user, so an unavailable reader or a failed edit
 * still ends with exit_status::ok, and a bad command line ends with exit_status::usage.
 */
#include "engine/runner/touchid/TouchId.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "engine/common/EventWriter.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/OpLog.h"
#include "engine/runner/relay/Relay.h"
#include "engine/runner/system/SystemPrograms.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

// In PAM a "sufficient" rule that succeeds can settle authentication at once, while its failure
// lets the later rules run, so the password goes on working. The tabs are free to differ from
// other files' spacing because pamFields splits on any whitespace.
constexpr const char* kLine = "auth\tsufficient\tpam_fprintd.so\n";

// Splitting on whitespace also keeps commented rules out: "# auth ..." has "#" as its first word
// and "#auth ..." has "#auth", and neither equals "auth".
std::vector<std::string> pamFields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Compares just the file name of the module, so "/usr/lib/security/pam_fprintd.so" counts as well
// as the bare name, and options after it do not matter. A fingerprint rule with another control
// word, such as "required", is not a match and is left alone by a disable.
bool isFingerprintRule(const std::string& line) {
    const auto f = pamFields(line);
    return f.size() >= 3 && f[0] == "auth" && f[1] == "sufficient" &&
           fs::path(f[2]).filename() == "pam_fprintd.so";
}

// Finds the place the new line must come before. Debian-style files may have no auth rule of their
// own and pull them in with "@include common-auth", so that include counts as one; other includes
// do not.
bool isAuthRule(const std::string& line) {
    const auto f = pamFields(line);
    if (f.empty())
        return false;
    return f[0] == "auth" || f[0] == "-auth" ||
           (f[0] == "@include" && f.size() > 1 && f[1] == "common-auth");
}

// Each line keeps its newline, so joining the pieces gives the text back unchanged. "a\nb" becomes
// "a\n" and "b": the first newline is at 1, so the next start is 2, and the missing last newline
// makes the end text.size(). Empty text gives no lines.
std::vector<std::string> pamLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        nl = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(start, nl - start));
        start = nl;
    }
    return lines;
}

bool pamModuleInstalled(const fs::path& root) {
    static const char* const dirs[] = {"lib/security", "lib64/security", "usr/lib/security",
                                       "usr/lib64/security"};
    // Errors go into ec instead of being thrown: a base folder that cannot be opened just ends its
    // loop below, and the search goes on with the next one.
    std::error_code ec;
    for (const char* d : dirs)
        if (fs::exists(root / d / "pam_fprintd.so", ec))
            return true;
    // Debian and Ubuntu keep PAM modules in the multiarch folders.
    for (const char* base : {"lib", "usr/lib"})
        for (auto it = fs::directory_iterator(root / base, ec);
             !ec && it != fs::directory_iterator(); it.increment(ec))
            if (fs::exists(it->path() / "security/pam_fprintd.so", ec))
                return true;
    return false;
}

}  // namespace

std::optional<std::string> fingerprintSupportMissing(const std::string& root) {
    if (systemProgram("fprintd-list").empty())
        return "fprintd is not installed";
    // An empty root stands for "/". The root applies to the module search; the lookup of
    // fprintd-list above is not given it.
    if (!pamModuleInstalled(root.empty() ? fs::path("/") : fs::path(root)))
        return "the fingerprint PAM module (pam_fprintd.so) is not installed";
    return std::nullopt;
}

namespace {

// The fields are filled in step by step, so enabled says something about the file only when
// available is true. With no finger enrolled, text is already filled but enabled is still at its
// default.
struct TouchIdReading {
    bool available = false;
    std::string reason;  // why not, when not available
    bool enabled = false;
    std::string text;  // the PAM file's content
    fs::path file;
};

// Checks in a fixed order and stops at the first obstacle, whose reason is the one the user sees:
// programs installed, then the PAM file readable, then a finger enrolled.
TouchIdReading readState(const TouchIdContext& ctx) {
    TouchIdReading r;
    const fs::path root = ctx.root.empty() ? fs::path("/") : fs::path(ctx.root);
    r.file = root / "etc/pam.d/sudo";
    if (auto missing = fingerprintSupportMissing(root.string())) {
        r.reason = *missing;
        return r;
    }
    // Cannot be empty here, since fingerprintSupportMissing has just returned a reason for that
    // case.
    const std::string lister = systemProgram("fprintd-list");
    auto text = base::readRegularFile(r.file, 1 << 20);
    if (!text) {
        r.reason = "cannot read " + r.file.string();
        return r;
    }
    r.text = text.value();
    // fprintd-list prints " - #0: right-index-finger" for each enrolled finger.
    const ProgramRun list =
        runProgram({lister, ctx.user}, timeLimit("TOVRA_TIMEOUT_SHORT_QUERY_SEC", 5));
    // A successful exit is not enough: the output must also hold an enrolled finger's mark, or
    // turning the rule on would give sudo nothing to match.
    if (!list.ok() || list.out.find(" - #") == std::string::npos) {
        r.reason = "no finger is enrolled (fprintd-enroll adds one)";
        return r;
    }
    r.available = true;
    r.enabled = hasFingerprintLine(r.text);
    return r;
}

// Keeps a reference to the context, which must therefore outlive the reporter. The events flag
// picks between machine-readable events and plain sentences for each call.
class TouchIdReporter {
  public:
    explicit TouchIdReporter(const TouchIdContext& ctx)
        : ctx_(ctx), events_(ctx.out, ctx.run, engineEventStyle()) {}
    // The meaning of detail depends on state: for "unavailable" and "failed" it is the reason,
    // otherwise it is "enabled" or "disabled". The plain sentence prints "off" for anything but
    // exactly "enabled", so callers must keep to those two words.
    void task(const std::string& state, const std::string& detail) {
        if (!ctx_.events) {
            std::string line;
            if (state == "unavailable")
                line = "Fingerprint for sudo: not available here (" + detail + ").\n";
            else if (state == "failed")
                line = "Fingerprint for sudo: the change failed (" + detail + ").\n";
            else
                line = "Fingerprint for sudo: " + std::string(detail == "enabled" ? "on" : "off") +
                       ".\n";
            (void)base::writeAll(ctx_.out, line);
            return;
        }
        Fields f = Fields::object();
        f["id"] = "touchid";
        f["title"] = "Touch ID for sudo";
        f["state"] = state;
        f["detail"] = detail;
        events_.emit("task", f);
    }
    // Used by a dry run to name the file and the direction of the change; the task call that
    // follows gives the state.
    void hint(const std::string& file, bool add) {
        if (!ctx_.events) {
            (void)base::writeAll(ctx_.out, std::string(add ? "Would add" : "Would remove") +
                                               " the fingerprint line " + (add ? "to " : "from ") +
                                               file + ".\n");
            return;
        }
        Fields f = Fields::object();
        f["section"] = "touchid";
        f["text"] = file;
        f["action"] = add ? "touchid_add" : "touchid_remove";
        events_.emit("hint", f);
    }

  private:
    const TouchIdContext& ctx_;
    EventWriter events_;
};

// The new content as a sealed file in memory: it lies in no folder, and once sealed nobody, not
// even through /proc, can change it any more.
base::UniqueFd sealedContent(const std::string& content) {
    // The order matters. MFD_ALLOW_SEALING must be given at creation or adding seals fails, the
    // content must be written before F_SEAL_WRITE forbids it, and the offset must go back to 0
    // because writing left it at the end, where a reader of this descriptor would find nothing.
    base::UniqueFd fd(::memfd_create("tovra-pam", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd.valid() || !base::writeAll(fd.get(), content) ||
        ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) !=
            0 ||
        ::lseek(fd.get(), 0, SEEK_SET) != 0)
        return base::UniqueFd();
    return fd;
}

// Replaces the PAM file as root: a backup beside it, the new content installed under a
// temporary name with the old file's mode, then renamed over it in one step. Root reads the
// content from the engine's sealed copy on its standard input, never from a file the user could
// swap while sudo waits; every path it is given lies in root's own folder.
std::string replaceAsRoot(AdminCommands& admin, const fs::path& file, const std::string& content) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return "cannot read " + file.string();
    // All three programs are looked up before the first one runs, so a missing mv cannot stop the
    // work halfway with a temporary file left behind.
    const std::string cp = systemProgram("cp"), install = systemProgram("install"),
                      mv = systemProgram("mv");
    if (cp.empty() || install.empty() || mv.empty())
        return "the system's cp, install or mv is not installed";
    // Has to stay open until the install step below has run, since its descriptor is that
    // program's standard input.
    const base::UniqueFd staged = sealedContent(content);
    if (!staged.valid())
        return std::string("cannot hold the new file: ") + std::strerror(errno);
    // The mask drops the file type and keeps the permission bits: a regular file with st_mode
    // 0100440 gives "0440". Four octal digits and the terminator fit the buffer.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    const std::string target = file.string();
    // Lies in the target's own folder so that mv can rename within one filesystem; across two it
    // would copy, and sudo could meet a half-written file.
    const std::string temporary = file.parent_path() / ".sudo.tovra-new";
    std::string error;
    // Each step runs only if the one before succeeded, so until the final mv the live file is
    // still the old one. The -T keeps mv from treating the target as a folder to move into.
    const bool done =
        admin.run({cp, "-p", "--", target, target + ".tovra-backup"}, error) &&
        admin.runWithInput(staged.get(), {install, "-m", mode, "--", "/dev/stdin", temporary},
                           error) &&
        admin.run({mv, "-f", "-T", "--", temporary, target}, error);
    // An empty string means success to the caller, so a failure that left no message needs a text
    // of its own.
    return done ? "" : (error.empty() ? "the sudo step failed" : error);
}

// Settles everything that needs no rights first: availability, nothing to change, and the dry run
// all return before a password is asked for.
int changeTouchId(const TouchIdContext& ctx, TouchIdReporter& out, bool on, bool dryRun) {
    const TouchIdReading r = readState(ctx);
    if (!r.available) {
        out.task("unavailable", r.reason);
        return exit_status::ok;
    }
    const std::string current = r.enabled ? "enabled" : "disabled";
    if (r.enabled == on) {
        out.task("unchanged", current);
        return exit_status::ok;
    }
    // Reports the current state as the detail, because nothing has been changed; the hint tells
    // what would be.
    if (dryRun) {
        out.hint(r.file.string(), on);
        out.task("applied", current);
        return exit_status::ok;
    }
    const std::string prompt = std::string(
                                   "Tovra needs your password to turn Touch ID "
                                   "(fingerprint) for sudo ") +
                               (on ? "on." : "off.");
    // The context must carry an admin function by this point, as calling an empty std::function
    // throws. Status and dry runs return without reaching it.
    auto admin = ctx.admin(prompt);
    if (!admin || !admin->obtain()) {
        out.task("failed", withoutRights("administrator rights were not given"));
        return exit_status::ok;
    }
    const std::string wanted = withFingerprintLine(r.text, on);
    // Opened after the rights were given, so a refused password starts no log. Each return below
    // calls finish first.
    OpLog log("touchid", ctx.run);
    if (std::string error = replaceAsRoot(*admin, r.file, wanted); !error.empty()) {
        out.task("failed", error);
        log.finish();
        return exit_status::ok;
    }
    // What sudo will read from now on is what was meant, or the backup goes back.
    auto after = base::readRegularFile(r.file, 1 << 20);
    // Compares the whole content, not just the presence of the line, so a cut-off or otherwise
    // altered file is caught too.
    if (!after || after.value() != wanted) {
        std::string error;
        const std::string target = r.file.string();
        // The suffix must match the one replaceAsRoot gives its backup.
        if (const std::string cp = systemProgram("cp"); !cp.empty())
            (void)admin->run({cp, "-p", "--", target + ".tovra-backup", target}, error);
        out.task("failed", "the edited file did not read back as written; the backup was restored");
        log.finish();
        return exit_status::ok;
    }
    log.note("EDITED", r.file.string(), on ? "fingerprint on" : "fingerprint off");
    log.finish();
    out.task("applied", on ? "enabled" : "disabled");
    return exit_status::ok;
}

}  // namespace

bool hasFingerprintLine(const std::string& pam) {
    for (const std::string& line : pamLines(pam))
        if (isFingerprintRule(line))
            return true;
    return false;
}

// Adding does not look for an existing fingerprint line, so a second call with on would add a
// second one; changeTouchId calls it only when the state differs. Given "#%PAM-1.0\n@include
// common-auth\n", the new line lands between the two.
std::string withFingerprintLine(const std::string& pam, bool on) {
    std::string out;
    const auto lines = pamLines(pam);
    if (!on) {
        for (const std::string& line : lines)
            if (!isFingerprintRule(line))
                out += line;
        return out;
    }
    bool added = false;
    for (const std::string& line : lines) {
        // The fingerprint rule must stand before the rule that asks for a password, or the user
        // would be asked for it first.
        if (!added && isAuthRule(line)) {
            out += kLine;
            added = true;
        }
        out += line;
    }
    // With no auth rule at all the line goes at the end. The newline is supplied first when the
    // last line lacks one, otherwise the two rules would run together into one.
    if (!added) {
        if (!out.empty() && out.back() != '\n')
            out += '\n';
        out += kLine;
    }
    return out;
}

std::string touchIdUsage() {
    return "Usage: tovra touchid status\n"
           "       tovra touchid enable [--dry-run]\n"
           "       tovra touchid disable [--dry-run]\n"
           "\n"
           "Let sudo accept an enrolled fingerprint instead of your password, through\n"
           "fprintd's PAM module: enable adds the line \"auth sufficient pam_fprintd.so\" to\n"
           "/etc/pam.d/sudo and disable takes it out. The change asks for your password\n"
           "once, keeps a backup beside the file (sudo.tovra-backup) and replaces the file\n"
           "in one step.\n"
           "\n"
           "Commands:\n"
           "  status       Say whether a fingerprint works for sudo\n"
           "  enable       Turn it on\n"
           "  disable      Turn it off\n"
           "\n"
           "Options:\n"
           "  --dry-run    Say what would change; change nothing\n"
           "  -h, --help   Show this help\n";
}

// Arguments after the verb are checked before the verb itself, so an unknown command with an extra
// word is told about the word. Since status changes nothing, it refuses --dry-run.
int runTouchId(const std::vector<std::string>& args, const TouchIdContext& ctx) {
    const std::string verb = args.empty() ? "" : args[0];
    bool dryRun = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--dry-run" && verb != "status") {
            dryRun = true;
            continue;
        }
        (void)base::writeAll(STDERR_FILENO, "tovra: touchid " + verb + " does not take " + args[i] +
                                                "; run tovra touchid --help\n");
        return exit_status::usage;
    }
    TouchIdReporter out(ctx);
    if (verb == "status") {
        const TouchIdReading r = readState(ctx);
        if (r.available)
            out.task("unchanged", r.enabled ? "enabled" : "disabled");
        else
            out.task("unavailable", r.reason);
        return exit_status::ok;
    }
    if (verb == "enable" || verb == "disable")
        return changeTouchId(ctx, out, verb == "enable", dryRun);
    (void)base::writeAll(STDERR_FILENO, verb.empty()
                                            ? "tovra: touchid needs status, enable or disable\n"
                                            : "tovra: unknown touchid command " + verb +
                                                  "; use status, enable or disable\n");
    return exit_status::usage;
}

}  // namespace tovra::engine
