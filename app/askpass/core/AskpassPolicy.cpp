#include "app/askpass/core/AskpassPolicy.h"

#include <unistd.h>

#include <filesystem>

namespace tovra::askpass {

AskpassPolicy::AskpassPolicy(const std::string& bundlePath, const ProcessTree& tree,
                             std::string sudo)
    : bundlePath_(ProcessTree::resolved(bundlePath)), tree_(&tree), sudo_(std::move(sudo)) {}

AskpassPolicy AskpassPolicy::fromHelperPath(const std::string& helperPath, const ProcessTree& tree,
                                            std::string sudo) {
    std::string path = ProcessTree::resolved(helperPath);
    // Drop "bin/TovraAskpass"; empty components are kept, so "/x/bin/h" gives "/x".
    for (int i = 0; i < 2; ++i) {
        auto slash = path.rfind('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    return AskpassPolicy(path, tree, std::move(sudo));
}

bool AskpassPolicy::isSudo(pid_t pid) const {
    if (auto path = tree_->path(pid))
        return *path == sudo_;
    // A set-uid sudo hides its executable from the user who started it. What the kernel still
    // shows and no user process can fake: it runs as root for us, under sudo's name.
    auto ids = tree_->ids(pid);
    auto name = tree_->name(pid);
    return ids && name && ids->real == ::getuid() && ids->effective == 0 &&
           *name == std::filesystem::path(sudo_).filename().string();
}

base::Expected<pid_t, AskpassPolicy::Refusal> AskpassPolicy::sudoOf(pid_t helper) const {
    auto sudo = tree_->parent(helper);
    if (!sudo || *sudo <= 0 || !isSudo(*sudo))
        return base::unexpected(Refusal::parentNotSudo);
    return *sudo;
}

bool AskpassPolicy::isHiddenApp(pid_t pid) const {
    if (tree_->path(pid))
        return false;
    auto ids = tree_->ids(pid);
    auto name = tree_->name(pid);
    // The kernel keeps the first 15 bytes of a program's name.
    const std::string appName = std::filesystem::path(appExecutablePath()).filename().string();
    return ids && name && ids->real == ::getuid() && ids->effective == ::getuid() &&
           *name == appName.substr(0, 15);
}

std::optional<pid_t> AskpassPolicy::nearestApp(const std::vector<pid_t>& chain) const {
    const std::string app = appExecutablePath();
    for (pid_t pid : chain) {
        if (tree_->path(pid) == app || isHiddenApp(pid))
            return pid;
    }
    return std::nullopt;
}

bool AskpassPolicy::isEngine(pid_t pid, const RunRegistry& runs) const {
    auto start = tree_->startTime(pid);
    return start && runs.contains({pid, *start});
}

base::Expected<pid_t, AskpassPolicy::Refusal> AskpassPolicy::appProcess(
    pid_t helper, const RunRegistry& runs) const {
    auto sudo = sudoOf(helper);
    if (!sudo)
        return base::unexpected(sudo.error());

    // Only a sudo the engine (or a tool it vouched for) told of before it became sudo: one that
    // any other program runs, or becomes, belongs to that program, whatever stands above it.
    const auto start = tree_->startTime(*sudo);
    const auto teller = start ? runs.sudoParent({*sudo, *start}) : std::nullopt;
    if (!teller || tree_->parent(*sudo) != teller->pid ||
        tree_->startTime(teller->pid) != teller->startTime)
        return base::unexpected(Refusal::sudoNotFromEngine);

    auto app = nearestApp(tree_->ancestors(teller->pid, ancestorLimit));
    if (!app)
        return base::unexpected(Refusal::noAppAbove);
    return *app;
}

base::Expected<pid_t, AskpassPolicy::Refusal> AskpassPolicy::appProcess(pid_t helper) const {
    auto sudo = sudoOf(helper);
    if (!sudo)
        return base::unexpected(sudo.error());
    auto chain = tree_->ancestors(*sudo, ancestorLimit);
    // The app never runs sudo itself, only through the engine.
    if (!chain.empty() && nearestApp({chain.front()})) {
        return base::unexpected(Refusal::sudoNotFromEngine);
    }
    auto app = nearestApp(chain);
    if (!app)
        return base::unexpected(Refusal::noAppAbove);
    return *app;
}

}  // namespace tovra::askpass
