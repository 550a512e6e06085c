#pragma once

// The app's end of the askpass socket. For each helper that connects, the kernel names the
// process; `verify` accepts or refuses it; the prompt is read; `handler` gets the request and
// the reply through which the app answers, at its own pace, from any thread.
//
// Threads: one accept thread; each connection is served on a thread of its own, where `verify`
// and `handler` run; each reply watches its connection on a thread of its own.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/askpass/core/AskpassReply.h"
#include "app/askpass/core/AskpassWire.h"
#include "base/Expected.h"

namespace tovra::askpass {

class AskpassServer {
  public:
    struct Request {
        std::string id;      // a random UUID, new for every request
        std::string prompt;  // valid UTF-8 (invalid sequences replaced)
        pid_t helper = 0;
        std::optional<pid_t> sudo;  // the helper's parent when the request was read

        friend bool operator==(const Request&, const Request&) = default;
    };

    struct StartError {
        enum class Kind { socket, path, folder };
        Kind kind = Kind::socket;
        int error = 0;  // errno of the failed call for `socket`

        friend bool operator==(const StartError&, const StartError&) = default;
    };

    using Verify = std::function<bool(const AskpassWire::Peer&)>;
    using Handler = std::function<void(Request, std::shared_ptr<AskpassReply>)>;

    static constexpr std::chrono::seconds requestTimeout{5};

    AskpassServer(std::string socketPath, std::chrono::milliseconds answerTimeout, Verify verify,
                  Handler handler);
    ~AskpassServer();  // stops
    AskpassServer(const AskpassServer&) = delete;
    AskpassServer& operator=(const AskpassServer&) = delete;

    // Binds the socket (mode 0600, in a folder only we can enter) and starts accepting.
    base::Expected<void, StartError> start();

    // Stops accepting, ends connections still being read, waits until no `verify` or `handler`
    // call is in progress and removes the socket file. Replies already handed out stay valid.
    void stop();

    const std::string& socketPath() const { return socketPath_; }

  private:
    struct Shared;
    static void acceptLoop(std::shared_ptr<Shared> shared, int listenFd);
    static void serve(std::shared_ptr<Shared> shared, int fd);

    std::string socketPath_;
    std::shared_ptr<Shared> shared_;
    std::thread acceptThread_;
    int listenFd_ = -1;
    dev_t socketDev_ = 0;
    ino_t socketIno_ = 0;
};

}  // namespace tovra::askpass
