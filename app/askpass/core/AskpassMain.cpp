#include "app/askpass/core/AskpassMain.h"

#include <signal.h>
#include <unistd.h>

#include "app/askpass/core/AskpassClient.h"
#include "app/askpass/core/CodeCheck.h"
#include "platform/PeerCredentials.h"

namespace tovra::askpass::AskpassMain {

int run(const std::vector<std::string>& arguments, const Options& options) {
    ::signal(SIGPIPE, SIG_IGN);

    auto own = ProcessTree::live().path(::getpid());
    if (!own)
        return 1;
    auto policy = AskpassPolicy::fromHelperPath(*own, ProcessTree::live(), options.sudoPath);
    // Only the helper installed beside its app may ask, not a copy elsewhere.
    if (*own != policy.helperPath())
        return 1;

    auto app = policy.appProcess(::getpid());
    if (!app)
        return 1;

    const std::string appPath = policy.appExecutablePath();
    auto pin = CodeCheck::recordedDigest(appPath);
    if (!pin)
        return 1;
    // An app that hides its image can only be known by what the kernel still shows of it; the
    // app itself checks this helper's image before it answers.
    const bool hidden = policy.isHiddenApp(*app);
    if (!hidden && !CodeCheck::isValid(*app, appPath, *pin))
        return 1;

    std::string prompt = arguments.size() > 1 ? arguments[1] : std::string();
    auto outcome = AskpassClient::ask(prompt, AskpassWire::defaultSocketPath(), STDOUT_FILENO,
                                      [&](const AskpassWire::Peer& peer) {
                                          if (peer.pid != *app || peer.uid != ::getuid())
                                              return false;
                                          return hidden ? policy.isHiddenApp(peer.pid) &&
                                                              platform::isSameProcess(peer)
                                                        : CodeCheck::isValid(peer, appPath, *pin);
                                      });
    return outcome == AskpassClient::Outcome::password ? 0 : 1;
}

}  // namespace tovra::askpass::AskpassMain
