/*
 * Answers which version Homebrew offers for an app, and holds questions back until the cask list
 * has arrived. loadFromHomebrew() runs brew on a detached thread and passes the result to ready(),
 * which fills the list and answers the requests that updateInfo() has parked. Both methods do
 * their work in tasks on queue_, which is where the shared list and the pending requests are used.
 * HomebrewCheckerOperation turns an answer with a version into an update and then finishes.
 */
#include "engine/updates/core/UpdateRepository.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/Process.h"
#include "engine/updates/core/VersionParser.h"
#include "platform/SystemPrograms.h"

namespace tovra::updates {

// Ownership by a shared_ptr is required from the start, because updateInfo() and ready() call
// shared_from_this().
std::shared_ptr<UpdateRepository> UpdateRepository::create() {
    return std::shared_ptr<UpdateRepository>(new UpdateRepository());
}

void UpdateRepository::updateInfo(std::shared_ptr<const App::Bundle> bundle, Handler handler) {
    // The request holds the repository alive until it is answered, which also keeps the plain this
    // in the task below valid. The handler is called even when no cask matches, so the asking
    // operation can finish.
    auto request = [self = shared_from_this(), bundle, handler = std::move(handler)] {
        if (const CaskEntry* e = self->entry(*bundle))
            handler(bundle,
                    VersionParser::parse(e->rawVersion, VersionParser::combinedVersionPatterns()),
                    e->minimumOSVersion);
        else
            handler(bundle, std::nullopt, std::nullopt);
    };
    queue_.async([this, request = std::move(request)]() mutable {
        if (pendingRequests_)
            pendingRequests_->push_back(std::move(request));
        else
            request();
    });
}

void UpdateRepository::ready(std::vector<CaskEntry> entries, std::set<std::string> unsupported) {
    queue_.async([self = shared_from_this(), entries = std::move(entries),
                  unsupported = std::move(unsupported)]() mutable {
        self->entries_ = std::move(entries);
        self->unsupportedBundleIdentifiers_ = std::move(unsupported);
        // Moving from an optional leaves it engaged, so it has to be reset as well. Without that,
        // updateInfo() would go on parking requests that no one runs.
        auto waiting = std::move(self->pendingRequests_);
        self->pendingRequests_.reset();
        if (waiting)
            for (auto& request : *waiting)
                request();
    });
}

const CaskEntry* UpdateRepository::entry(const App::Bundle& bundle) const {
    if (unsupportedBundleIdentifiers_ &&
        unsupportedBundleIdentifiers_->count(bundle.bundleIdentifier))
        return nullptr;
    // Casks are matched by the app's file name without regard to ASCII case, so Foo.app matches
    // foo.app. The break below keeps a cask with two matching names from being listed twice.
    const std::string fileName = bundle.fileURL.filename().string();
    std::vector<const CaskEntry*> candidates;
    for (const CaskEntry& e : entries_)
        for (const std::string& name : e.names)
            if (::strcasecmp(name.c_str(), fileName.c_str()) == 0) {
                candidates.push_back(&e);
                break;
            }
    // A single match by name is accepted without comparing bundle identifiers.
    if (candidates.size() <= 1)
        return candidates.empty() ? nullptr : candidates.front();
    const CaskEntry* only = nullptr;
    for (const CaskEntry* e : candidates)
        if (e->bundleIdentifiers.count(bundle.bundleIdentifier)) {
            // With several matches the identifier must settle it. If one of three candidates lists
            // it, that one is returned; if two or none do, the result is null.
            if (only)
                return nullptr;
            only = e;
        }
    return only;
}

// Text that is not the expected JSON gives an empty list, and a cask that does not decode is left
// out without losing the others.
std::vector<CaskEntry> casksFromHomebrewJson(const std::string& text) {
    std::vector<CaskEntry> out;
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object())
        return out;
    auto casks = j.find("casks");
    if (casks == j.end() || !casks->is_array())
        return out;
    for (const nlohmann::json& cask : *casks)
        if (auto e = decodeCaskEntry(cask))
            out.push_back(std::move(*e));
    return out;
}

std::optional<std::filesystem::path> brewProgram() {
    if (const char* brew = std::getenv("TOVRA_BREW"); brew && *brew) {
        // A TOVRA_BREW that is set but not executable means no brew at all; PATH is not searched
        // as a fallback.
        if (::access(brew, X_OK) == 0)
            return std::filesystem::path(brew);
        return std::nullopt;
    }
    std::vector<std::filesystem::path> places;
    if (const char* path = std::getenv("PATH")) {
        std::istringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (!dir.empty())
                places.push_back(std::filesystem::path(dir) / "brew");
    }
    // Tried last, so a brew found through PATH takes precedence.
    places.push_back("/home/linuxbrew/.linuxbrew/bin/brew");
    for (const auto& p : places)
        if (::access(p.c_str(), X_OK) == 0)
            return p;
    return std::nullopt;
}

std::shared_ptr<UpdateRepository> UpdateRepository::loadFromHomebrew() {
    auto repository = create();
    std::thread([repository] {
        std::vector<CaskEntry> casks;
        if (const auto brew = brewProgram()) {
            base::RunOptions run;
            run.spawn.argv = {brew->string(), "info", "--cask", "--installed", "--json=v2"};
            run.timeLimit = std::chrono::seconds(120);
            run.endGroupAfterExit = true;
            if (auto r = base::runProcess(run); r && r->status.success())
                casks = casksFromHomebrewJson(r->out);
        }
        // Called even when brew is absent or fails, with an empty list. Otherwise the parked
        // requests would stay unanswered and their checkers would not finish.
        repository->ready(std::move(casks), {});
    }).detach();
    return repository;
}

// ---- checker ----

HomebrewCheckerOperation::HomebrewCheckerOperation(std::shared_ptr<const App::Bundle> bundle,
                                                   std::shared_ptr<UpdateRepository> repository,
                                                   CheckCompletion completion)
    : bundle_(std::move(bundle)), repository_(std::move(repository)) {
    // Only an update is delivered. When no cask matches or the check was cancelled, the completion
    // is not called.
    setCompletionBlock([this, completion = std::move(completion)] {
        if (isCancelled() || !completion)
            return;
        if (auto u = update())
            completion(std::move(*u));
    });
}

std::optional<App::Update> HomebrewCheckerOperation::update() const {
    std::lock_guard lock(lock_);
    return update_;
}

void HomebrewCheckerOperation::execute() {
    if (!repository_) {
        finish();
        return;
    }
    // The answer can arrive after execute() has returned, so the handler holds the operation by a
    // shared pointer.
    auto self = std::static_pointer_cast<HomebrewCheckerOperation>(shared_from_this());
    repository_->updateInfo(bundle_, [self](const std::shared_ptr<const App::Bundle>& bundle,
                                            std::optional<Version> version,
                                            std::optional<OperatingSystemVersion> minimum) {
        if (version) {
            App::Update u;
            u.app = bundle;
            u.remoteVersion = std::move(*version);
            u.minimumOSVersion = minimum;
            u.source = App::Source::homebrew;
            u.updateAction = {App::Update::Action::External{
                bundle->name, [](const std::shared_ptr<const App::Bundle>& b) {
                    if (const std::string opener = platform::systemProgram("xdg-open");
                        !opener.empty())
                        (void)base::runDetached({opener, b->fileURL.string()},
                                                std::chrono::milliseconds(0));
                }}};
            // The lock ends with this block, before finish() runs the completion, which takes
            // lock_ again through update().
            std::lock_guard lock(self->lock_);
            self->update_ = std::move(u);
        }
        self->finish();
    });
}

}  // namespace tovra::updates
