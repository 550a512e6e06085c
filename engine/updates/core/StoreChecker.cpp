/*
 * Checks one installed store app for an update by running the store program and decoding what it
 * prints. execute() finds the program, passes the first line that is not blank to
 * readAppStoreEntry(), lets updateFrom() build the update and stores it under lock_. It calls
 * finish() on each way out, and the completion block from the constructor then picks up the stored
 * update or the error. parseOutdatedLines() stands apart from that path and reads many JSON lines
 * at once.
 */
#include "engine/updates/core/StoreChecker.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/Process.h"
#include "engine/updates/core/UpdatesError.h"
#include "platform/SystemPrograms.h"

namespace tovra::updates {
namespace {

using nlohmann::json;

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, because an empty one matches at every position.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// "yyyy-MM-dd'T'HH:mm:ssZ": the zone as Z or as +hhmm.
std::optional<std::chrono::system_clock::time_point> entryDate(const std::string& text) {
    std::tm tm{};
    char zone[8] = {};
    int consumed = 0;
    // All seven fields must convert, and %n, which is not counted in the result, must land on the
    // end of the text, so trailing characters are refused. The width in %7s leaves room for the
    // terminator in zone[8].
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%7s%n", &tm.tm_year, &tm.tm_mon,
                    &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, zone, &consumed) != 7 ||
        static_cast<std::size_t>(consumed) != text.size())
        return std::nullopt;
    long offset = 0;
    const std::string z = zone;
    if (z.size() == 5 && (z[0] == '+' || z[0] == '-') &&
        z.find_first_not_of("0123456789", 1) == std::string::npos) {
        // The digits are split as one number: +0530 reads as 530, so 5 * 3600 + 30 * 60 gives
        // 19800 seconds.
        const long hhmm = std::stol(z.substr(1));
        offset = (hhmm / 100 * 3600 + hhmm % 100 * 60) * (z[0] == '-' ? -1 : 1);
    } else if (z != "Z") {
        return std::nullopt;
    }
    // std::tm counts years from 1900 and months from 0.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm() takes the fields as UTC, so the zone's offset is subtracted: 12:00:00+0200 becomes
    // 10:00:00 UTC.
    return std::chrono::system_clock::from_time_t(::timegm(&tm) - offset);
}

}  // namespace

std::optional<std::filesystem::path> storeProgram() {
    if (const char* bin = std::getenv("TOVRA_STORE_BIN"); bin && *bin)
        return std::filesystem::path(bin);
    std::error_code ec;
    // The link names the running executable, so the search does not depend on the working
    // directory or PATH.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    const auto beside = self.parent_path() / "tovra-store";
    if (::access(beside.c_str(), X_OK) == 0)
        return beside;
    return std::nullopt;
}

base::Expected<AppStoreEntry, std::string> readAppStoreEntry(const std::string& line) {
    // With exceptions turned off, malformed text gives a discarded value, which is no object
    // either, so one test covers both cases.
    const json j = json::parse(line, nullptr, false);
    if (!j.is_object())
        return base::unexpected(std::string("the store tool's answer is no JSON object"));
    AppStoreEntry e;
    // A key of the wrong type counts as absent. That fails the entry for a required key and merely
    // leaves the field empty for an optional one. The pointers lead into j and are valid only as
    // long as it lives.
    auto text = [&](const char* key) -> const json* {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? &*it : nullptr;
    };
    const json* version = text("version");
    if (!version)
        return base::unexpected(std::string("no \"version\" in the catalog entry"));
    e.versionNumber = version->get<std::string>();
    if (const json* notes = text("releaseNotes"))
        e.releaseNotesContent = replaceAll(notes->get<std::string>(), "\n", "<br>");
    // A date that entryDate() cannot read leaves the field empty and does not fail the entry.
    if (const json* date = text("currentVersionReleaseDate"))
        e.date = entryDate(date->get<std::string>());
    const json* page = text("appStorePageURL");
    if (!page)
        return base::unexpected(std::string("no \"appStorePageURL\" in the catalog entry"));
    e.pageURL = replaceAll(page->get<std::string>(), "https", "macappstore");
    if (e.pageURL.find(':') == std::string::npos)
        return base::unexpected("the page address is no URL: " + e.pageURL);
    auto id = j.find("adamID");
    // Negative numbers, fractions and quoted digits are refused, so the conversion to
    // std::uint64_t below cannot change the value.
    if (id == j.end() || !id->is_number_unsigned())
        return base::unexpected(std::string("no \"adamID\" in the catalog entry"));
    e.appStoreIdentifier = id->get<std::uint64_t>();
    const json* minimum = text("minimumOSVersion");
    if (!minimum)
        return base::unexpected(std::string("no \"minimumOSVersion\" in the catalog entry"));
    // The version parser reports bad text by throwing; here that becomes the returned error, like
    // the other malformed keys.
    try {
        e.minimumOSVersion = operatingSystemVersion(minimum->get<std::string>());
    } catch (const OperatingSystemVersionError& err) {
        return base::unexpected(std::string(err.what()));
    }
    return e;
}

const OperationError& MacAppStoreUpdateCheckerOperation::malformedURLError() {
    static const OperationError e{"NSURLErrorDomain", -1002, "unsupported URL"};
    return e;
}

MacAppStoreUpdateCheckerOperation::MacAppStoreUpdateCheckerOperation(
    std::shared_ptr<const App::Bundle> app, std::shared_ptr<UpdateRepository>,
    CheckCompletion completion)
    : app_(std::move(app)) {
    // The block captures a plain this because the operation itself stores the block, and a shared
    // pointer would keep the operation alive through itself. A cancelled check calls nothing, and
    // neither does one that ended with no update and no error.
    setCompletionBlock([this, completion = std::move(completion)] {
        if (isCancelled() || !completion)
            return;
        if (auto u = update())
            completion(std::move(*u));
        else if (auto e = error())
            completion(std::move(*e));
    });
}

// Accepts an app whose receipt exists on disk, and also one whose receipt path contains
// WrappedBundle, even when no file is there. The error_code overload makes a failed lookup count
// as no receipt instead of throwing.
bool MacAppStoreUpdateCheckerOperation::canPerformUpdateCheck(const std::filesystem::path& app) {
    const auto receipt = receiptPath(app);
    if (!receipt)
        return false;
    std::error_code ec;
    if (std::filesystem::exists(*receipt, ec))
        return true;
    return receipt->string().find("WrappedBundle") != std::string::npos;
}

std::optional<App::Update> MacAppStoreUpdateCheckerOperation::update() const {
    std::lock_guard lock(lock_);
    return update_;
}

void MacAppStoreUpdateCheckerOperation::execute() {
    // These apps end with neither an update nor an error, so the completion is not called for
    // them.
    if (app_->bundleIdentifier.find("com.apple.InstallAssistant") != std::string::npos) {
        finish();
        return;
    }
    const auto program = storeProgram();
    if (!program) {
        setError(malformedURLError());
        finish();
        return;
    }
    base::RunOptions run;
    run.spawn.argv = {program->string(), "lookup", "--bundle", app_->bundleIdentifier};
    run.timeLimit = std::chrono::seconds(60);
    run.endGroupAfterExit = true;
    auto result = base::runProcess(run);
    // A failed run, a timeout and an abnormal end all give the same error as a missing program.
    if (!result || result->timedOut || !result->status.exited()) {
        setError(malformedURLError());
        finish();
        return;
    }
    std::istringstream lines(result->out);
    std::string first;
    // Only the first line with visible content is taken; blank lines before it and everything
    // after it are ignored.
    for (std::string line; std::getline(lines, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            first = line;
            break;
        }
    if (first.empty()) {
        setError(UpdatesError::updateInfoUnavailable().asOperationError());
        finish();
        return;
    }
    auto entry = readAppStoreEntry(first);
    if (!entry) {
        setError({"DecodingError", 1, entry.error()});
        finish();
        return;
    }
    App::Update u = updateFrom(*entry);
    {
        // The lock must be released before finish(), because the completion block calls update(),
        // which takes lock_ again, and std::mutex is not recursive.
        std::lock_guard lock(lock_);
        update_ = std::move(u);
    }
    finish();
}

App::Update MacAppStoreUpdateCheckerOperation::updateFrom(const AppStoreEntry& entry) const {
    std::string label = "tovra-store";
    // Unless the receipt path contains WrappedBundle, the action keeps this empty block and does
    // nothing when run.
    App::Update::Action::Block block = [](const std::shared_ptr<const App::Bundle>&) {};
    const auto receipt = receiptPath(app_->fileURL);
    if (receipt && receipt->string().find("WrappedBundle") != std::string::npos) {
        label = localizedString("AppStoreSource");
        // The address is copied into the block, since the action can be run after the entry is
        // gone.
        block = [page = entry.pageURL](const std::shared_ptr<const App::Bundle>&) {
            if (const std::string opener = platform::systemProgram("xdg-open"); !opener.empty())
                (void)base::runDetached({opener, page}, std::chrono::milliseconds(0));
        };
    }
    App::Update u;
    u.app = app_;
    u.remoteVersion = Version{entry.versionNumber, std::nullopt};
    u.minimumOSVersion = entry.minimumOSVersion;
    u.source = App::Source::appStore;
    u.date = entry.date;
    if (entry.releaseNotesContent)
        u.releaseNotes =
            App::Update::ReleaseNotes{App::Update::ReleaseNotes::Html{*entry.releaseNotesContent}};
    u.updateAction = {App::Update::Action::External{std::move(label), std::move(block)}};
    return u;
}

std::vector<OutdatedStoreApp> parseOutdatedLines(const std::string& text) {
    std::vector<OutdatedStoreApp> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const json j = json::parse(line, nullptr, false);
        if (!j.is_object())
            continue;
        auto str = [&](const char* key) -> std::optional<std::string> {
            auto it = j.find(key);
            if (it == j.end() || !it->is_string())
                return std::nullopt;
            return it->get<std::string>();
        };
        auto id = j.find("adamID");
        const auto newVersion = str("newVersion"), path = str("path"), bundle = str("bundleID");
        // All four values are needed. A line without a path, or with adamID as a string, is
        // dropped, while the lines around it are kept in their order.
        if (!newVersion || !path || !bundle || id == j.end() || !id->is_number_unsigned())
            continue;
        out.push_back({*newVersion, *path, *bundle, id->get<std::uint64_t>()});
    }
    return out;
}

}  // namespace tovra::updates
