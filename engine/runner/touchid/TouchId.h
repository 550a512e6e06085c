#pragma once

// `touchid`: a fingerprint for sudo, through fprintd's PAM module. "status" says whether sudo's
// PAM file lets a finger stand in for the password; "enable" and "disable" add or take out that
// one line, as root through the sudo step, by an atomic replace of the file after a backup, and
// read the result back.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/runner/system/AdminCommands.h"

namespace tovra::engine {

struct TouchIdContext {
    int out = 1;
    bool events = true;
    std::string run;
    // The system root the PAM file and modules are found under ("/" on a real run).
    std::string root = "/";
    std::string user;
    // Root rights for the edit; built on demand with the prompt for the change asked for.
    std::function<std::unique_ptr<AdminCommands>(const std::string& prompt)> admin;
};

std::string touchIdUsage();
// Why this system cannot have a fingerprint stand in for sudo's password at all (fprintd or its
// PAM module is not installed under `root`); none when it can, once a finger is enrolled.
std::optional<std::string> fingerprintSupportMissing(const std::string& root = "/");
int runTouchId(const std::vector<std::string>& args, const TouchIdContext& ctx);

// The PAM file with the fingerprint line added (before the first auth rule) or every such
// active line taken out; the rest stays byte for byte.
std::string withFingerprintLine(const std::string& pam, bool on);
bool hasFingerprintLine(const std::string& pam);

}  // namespace tovra::engine
