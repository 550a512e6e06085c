#pragma once

// The app's end of the administrator password exchange. sudo, inside an engine run this app
// started, runs the askpass helper, which asks over the askpass socket; this object runs that
// socket's server, lets through only this app's own helper below one of its own engine runs,
// queues the requests and shows them one at a time (AdminPasswordSheet). Each is answered with
// the typed password or with skip; a helper that goes away or times out drops its request.
//
// Main thread only. The server's threads never touch this object: they post to the main
// thread, and a prompt that is gone by then is simply not called.

#include <sys/types.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <span>

#include "app/askpass/core/AskpassServer.h"
#include "app/askpass/core/RunRegistry.h"
#include "app/askpass/core/SecretMemory.h"
#include "app/kit/engine/ProcessEngine.h"
#include "app/ui/feedback/PasswordPrompt.h"

namespace tovra::kit {

class AdminPrompt : public QObject {
    Q_OBJECT
  public:
    struct Request {
        QString id;
        QString reason;  // the looked-up text, not the key
        bool wrongPassword = false;
        friend bool operator==(const Request&, const Request&) = default;
    };

    static constexpr std::chrono::seconds answerTimeout{300};
    // A password sudo took is given again, without a sheet, to the engine's later sudo runs for
    // as long as sudo itself would not ask a terminal user again (its default timestamp_timeout).
    static constexpr std::chrono::minutes unlockHold{15};

    // How the last exchange ended, for the screens that say why no rights were given.
    enum class Outcome { none, skipped, sent, rejected };

    // The one prompt of the app, created on first use.
    static AdminPrompt& shared();

    explicit AdminPrompt(QObject* parent = nullptr, std::chrono::milliseconds holdFor = unlockHold);
    ~AdminPrompt() override;

    // Starts the server on the default socket with the installed app's peer check, at most
    // once: not without the askpass helper, not under XCTestConfigurationFilePath, and a failed
    // start is silent and may be tried again.
    void start();
    // The same on a socket and check of the caller's choosing. True when the server runs.
    bool start(const std::string& socketPath, askpass::AskpassServer::Verify verify);
    bool isRunning() const { return server_ != nullptr; }
    // Why the last start failed, for a person; empty when it did not fail.
    const QString& startFailure() const { return startFailure_; }

    // Why no administrator rights can be asked for at all, in words for the screens that ask for
    // them: sudo is not installed (`noSudo`, the engine's finding), or the shared prompt's
    // password exchange did not start. Empty when rights can be asked for.
    static QString unavailableText(bool noSudo);
    const std::string& socketPath() const;

    // Hand this to the ProcessEngine: the peer check trusts a sudo only below a run recorded
    // here.
    std::shared_ptr<EngineProcessObserver> processObserver() const;
    const askpass::RunRegistry& runs() const;

    const std::optional<Request>& current() const { return current_; }
    void setCurrent(std::optional<Request> request);
    // What the user typed, kept as UTF-8 bytes in locked memory that is wiped whenever they are
    // replaced.
    QString password() const;
    void setPassword(const QString& text);
    int waitingCount() const { return static_cast<int>(waiting_.size()); }

    // Answers the shown request with the password (nothing while it is empty), or with skip.
    void submit();
    void skip();

    // True while a password sudo took is held: a screen may then ask for rights without a sheet.
    bool holdsUnlock() const;
    void forgetUnlock();
    Outcome lastOutcome() const { return lastOutcome_; }
    // Why the last exchange gave no rights, as a sentence; empty when there is nothing to add.
    static QString declinedText(Outcome outcome);
    // `said` followed by why the shared prompt's last exchange gave no rights.
    static QString withWhyDeclined(const QString& said);

    static QString reasonKey(const QString& prompt);
    // The sheet's sentence for the engine's prompt: the key's text, naming what the engine acts on.
    static QString reason(const QString& prompt);
    static ui::PasswordPromptContent content(const std::optional<Request>& request);

  signals:
    void changed();

  private:
    struct RunRecorder;

    void receive(const askpass::AskpassServer::Request& request,
                 std::shared_ptr<askpass::AskpassReply> reply);
    void drop(const QString& id);
    void showNext();
    void clearPassword();
    bool answerFromHeld(const Request& request);
    void hold(std::span<const std::uint8_t> bytes);

    std::optional<Request> current_;
    askpass::SecretBytes password_;
    askpass::SecretBytes held_;
    std::chrono::milliseconds holdFor_;
    QTimer holdTimer_;
    Outcome lastOutcome_ = Outcome::none;
    QHash<QString, int> asksOf_;  // how often the request's sudo has asked, this one included
    QHash<QString, std::shared_ptr<askpass::AskpassReply>> replies_;
    std::deque<Request> waiting_;
    QHash<QString, pid_t> sudoOf_;
    std::optional<pid_t> lastAnsweredSudo_;
    int lastAnsweredAsks_ = 0;
    std::shared_ptr<RunRecorder> recorder_;
    std::unique_ptr<askpass::AskpassServer> server_;
    QString startFailure_;
};

}  // namespace tovra::kit
