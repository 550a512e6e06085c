/*
 * Takes password requests from the askpass server's threads to the main thread, queues them and
 * answers each with typed bytes, a held password or a skip. Every request travels through
 * receive(), showNext() and then answerFromHeld() or the sheet, with replies_, sudoOf_ and asksOf_
 * keyed by its id until it is answered or dropped. The pid of the sudo answered last is
 * remembered, since a second ask from it means that the password was refused. RunRecorder keeps
 * the engine runs that the server's peer check consults, so it must hear of a run before that
 * run's sudo asks.
 */
#include "app/kit/platform/AdminPrompt.h"

#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <map>
#include <mutex>
#include <vector>

#include "app/askpass/core/AskpassPolicy.h"
#include "app/askpass/core/HelperCheck.h"
#include "app/kit/engine/AskpassHelper.h"
#include "app/kit/shared/L.h"
#include "platform/ProcFs.h"

namespace tovra::kit {

// Records engine runs by pid and start time together, because the kernel reuses pids. The mutex
// guards the started map, which supplies the start time for the later calls that bring only a pid.
// A tool or sudo of a run that is not in the map is refused with false.
struct AdminPrompt::RunRecorder final : EngineProcessObserver {
    askpass::RunRegistry registry;
    std::mutex lock;
    std::map<pid_t, std::uint64_t> started;

    void engineProcessStarted(pid_t pid, std::optional<std::uint64_t> startTime) override {
        // A run whose start time cannot be read cannot be told from a reused pid: never trusted.
        if (!startTime)
            return;
        std::lock_guard guard(lock);
        started[pid] = *startTime;
        registry.record({pid, *startTime});
    }
    bool engineToolStarting(pid_t engine, pid_t tool) override {
        std::lock_guard guard(lock);
        auto it = started.find(engine);
        if (it == started.end())
            return false;
        // childOf ties the tool to this exact run, pid and start time both, before the registry
        // takes it in.
        const askpass::RecordedRun run{engine, it->second};
        const auto child = askpass::RunRegistry::childOf(run, tool);
        return child && registry.recordTool(run, *child);
    }
    bool engineSudoStarting(pid_t engine, pid_t sudo) override {
        std::lock_guard guard(lock);
        auto it = started.find(engine);
        if (it == started.end())
            return false;
        const askpass::RecordedRun run{engine, it->second};
        // Forked by the run itself or by one of its tools; the registry knows which are.
        const auto stat = platform::readProcStat(sudo);
        if (!stat)
            return false;
        // If the sudo's parent is the engine, the run itself is the parent; otherwise the parent's
        // identity is looked up and recordSudo decides whether it belongs to the run. For engine
        // 100, tool 120 and sudo 130 with parent 120, the second branch is taken.
        const auto parent =
            stat->parent == engine ? std::optional(run) : askpass::RunRegistry::of(stat->parent);
        const auto child = parent ? askpass::RunRegistry::childOf(*parent, sudo) : std::nullopt;
        return child && registry.recordSudo(run, *parent, *child);
    }
    void engineProcessEnded(pid_t pid) override {
        std::lock_guard guard(lock);
        auto it = started.find(pid);
        if (it == started.end())
            return;
        // The registry entry is named by pid and start time, so it has to be forgotten before the
        // map loses the start time.
        registry.forget({pid, it->second});
        started.erase(it);
    }
};

namespace {

// Overwrites the bytes before letting them go, as clear() alone would leave the password in freed
// memory. The array must be the only owner of its buffer: data() detaches a shared one, and then
// only the copy would be wiped.
void wipeBytes(QByteArray& bytes) {
    if (!bytes.isEmpty())
        ::explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

// A view, not a copy: it is valid only while the array lives and is not modified.
std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// sudo gives up after its third try (its default passwd_tries) without asking again, so a
// password typed for a third ask is not known to be good.
constexpr int lastTry = 3;

QString loginName() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// Runs `work` on the main thread later, unless the prompt is gone by then. Safe from any thread:
// the weak pointer is only read on the main thread.
template <typename Work>
void onMainThread(const QPointer<AdminPrompt>& prompt, Work work) {
    // Without an application object there is no event loop to post to, so the work is dropped.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    QMetaObject::invokeMethod(
        app,
        [prompt, work = std::move(work)]() mutable {
            if (prompt)
                work(*prompt);
        },
        Qt::QueuedConnection);
}

}  // namespace

AdminPrompt& AdminPrompt::shared() {
    static AdminPrompt* prompt = new AdminPrompt();  // lives as long as the process
    return *prompt;
}

// The connection to aboutToQuit wipes the held password at quit, which the destructor cannot do
// for shared(), as that object is never deleted. It is made only if the application object already
// exists here.
AdminPrompt::AdminPrompt(QObject* parent, std::chrono::milliseconds holdFor)
    : QObject(parent), holdFor_(holdFor), recorder_(std::make_shared<RunRecorder>()) {
    holdTimer_.setSingleShot(true);
    connect(&holdTimer_, &QTimer::timeout, this, &AdminPrompt::forgetUnlock);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AdminPrompt::forgetUnlock);
}

AdminPrompt::~AdminPrompt() {
    // Waits until no server thread is inside a callback; later posts find the prompt gone.
    server_.reset();
    clearPassword();
    held_.clear();
}

QString AdminPrompt::password() const {
    const auto bytes = password_.bytes();
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size()));
}

bool AdminPrompt::holdsUnlock() const {
    return !held_.empty();  // the hold's timer wipes it when its time is over
}

void AdminPrompt::forgetUnlock() {
    holdTimer_.stop();
    if (held_.empty())
        return;
    held_.clear();
    emit changed();
}

// Keeps a copy for later sudo runs and starts the time limit anew. A holdFor_ of zero or less
// turns holding off. Answering from the held copy does not restart the timer, so with 15 minutes a
// password typed at 14:00 is gone at 14:15 however often it was used.
void AdminPrompt::hold(std::span<const std::uint8_t> bytes) {
    if (holdFor_ <= std::chrono::milliseconds::zero() || !held_.assign(bytes))
        return;
    holdTimer_.start(holdFor_);
}

std::shared_ptr<EngineProcessObserver> AdminPrompt::processObserver() const {
    return recorder_;
}

const askpass::RunRegistry& AdminPrompt::runs() const {
    return recorder_->registry;
}

// Returns a reference, so the case without a server needs an empty string that outlives the call.
const std::string& AdminPrompt::socketPath() const {
    static const std::string none;
    return server_ ? server_->socketPath() : none;
}

void AdminPrompt::start() {
    if (server_)
        return;
    if (!AskpassHelper::path())
        return;
    if (qEnvironmentVariableIsSet("XCTestConfigurationFilePath"))
        return;
    // The installation is one folder: <bundle>/bin/tovra-app beside <bundle>/bin/TovraAskpass.
    const QString bundle = QDir::cleanPath(AskpassHelper::applicationDir() + "/..");
    askpass::AskpassPolicy policy(QFile::encodeName(bundle).toStdString());
    start(askpass::AskpassWire::defaultSocketPath(),
          askpass::helperCheck(std::move(policy), recorder_->registry));
}

bool AdminPrompt::start(const std::string& socketPath, askpass::AskpassServer::Verify verify) {
    if (server_)
        return true;
    QPointer<AdminPrompt> self(this);
    // Stays local until its start succeeds, because isRunning() takes any non-null server_ for a
    // running one.
    auto server = std::make_unique<askpass::AskpassServer>(
        socketPath, answerTimeout, std::move(verify),
        [self](askpass::AskpassServer::Request request,
               std::shared_ptr<askpass::AskpassReply> reply) {
            // The callback comes on a server thread, so the request and the shared reply are
            // carried over to the main thread, where receive() may touch the queue.
            onMainThread(self, [request = std::move(request), reply](AdminPrompt& prompt) {
                prompt.receive(request, reply);
            });
        });
    if (auto started = server->start(); !started) {
        // Said where the password would be asked; a later start tries again.
        const auto& e = started.error();
        using Kind = askpass::AskpassServer::StartError::Kind;
        startFailure_ = e.kind == Kind::path     ? QStringLiteral("the socket path is too long")
                        : e.kind == Kind::folder ? QStringLiteral("its folder is not private")
                                                 : QString::fromLocal8Bit(::strerror(e.error));
        startFailure_ += QStringLiteral(": ") + QString::fromStdString(socketPath);
        emit changed();
        return false;
    }
    startFailure_.clear();
    server_ = std::move(server);
    return true;
}

void AdminPrompt::setCurrent(std::optional<Request> request) {
    if (current_ == request)
        return;
    current_ = std::move(request);
    emit changed();
}

void AdminPrompt::setPassword(const QString& text) {
    QByteArray bytes = text.toUtf8();
    // Unchanged text emits nothing, so a listener that writes the same text back on changed does
    // not set off another round. The UTF-8 copy is wiped on both paths.
    if (password_ == bytesOf(bytes)) {
        wipeBytes(bytes);
        return;
    }
    password_.assign(bytesOf(bytes));
    wipeBytes(bytes);
    emit changed();
}

void AdminPrompt::clearPassword() {
    if (password_.empty())
        return;
    password_.clear();
    emit changed();
}

void AdminPrompt::receive(const askpass::AskpassServer::Request& request,
                          std::shared_ptr<askpass::AskpassReply> reply) {
    const QString id = QString::fromStdString(request.id);
    Request shown;
    shown.id = id;
    // A sudo asks again only when it did not take the last answer. A request without a known sudo
    // is never marked wrong.
    shown.wrongPassword = request.sudo && lastAnsweredSudo_ && *request.sudo == *lastAnsweredSudo_;
    shown.reason = reason(QString::fromStdString(request.prompt));
    if (shown.wrongPassword) {
        // Whatever that sudo was given, typed or held, it did not take.
        forgetUnlock();
        lastOutcome_ = Outcome::rejected;
    }
    replies_.insert(id, reply);
    if (request.sudo)
        sudoOf_.insert(id, *request.sudo);
    // Counts the asks of one sudo: 1 at first, then 2 and 3 as each answer is refused. submit()
    // compares this with lastTry.
    asksOf_.insert(id, shown.wrongPassword ? lastAnsweredAsks_ + 1 : 1);
    QPointer<AdminPrompt> self(this);
    // The callback captures the id and not the reply, so the reply does not keep itself alive.
    reply->onCancel([self, id] { onMainThread(self, [id](AdminPrompt& p) { p.drop(id); }); });
    waiting_.push_back(std::move(shown));
    showNext();
}

// Shows the next request once none is current. A request answered from the held password leaves
// current_ empty, so the loop goes on: with a password held, three queued sudo requests can all be
// answered without a sheet.
void AdminPrompt::showNext() {
    while (!current_ && !waiting_.empty()) {
        Request next = std::move(waiting_.front());
        waiting_.pop_front();
        if (!answerFromHeld(next))
            setCurrent(std::move(next));
    }
}

// A held password goes only to a sudo the peer check placed below one of this app's engine runs,
// and never to one that has just turned a password down.
bool AdminPrompt::answerFromHeld(const Request& request) {
    if (!holdsUnlock() || request.wrongPassword || !sudoOf_.contains(request.id))
        return false;
    auto reply = replies_.take(request.id);
    if (!reply)
        return false;
    const auto held = held_.bytes();
    std::vector<std::uint8_t> bytes(held.begin(), held.end());
    reply->sendPassword(bytes);  // wipes `bytes`
    // Remembered as for a typed answer, so that if this sudo asks again, receive() sees the
    // refusal and forgets the held password.
    lastAnsweredSudo_ = sudoOf_.take(request.id);
    lastAnsweredAsks_ = asksOf_.take(request.id);
    lastOutcome_ = Outcome::sent;
    return true;
}

void AdminPrompt::submit() {
    if (!current_ || password_.empty())
        return;
    auto reply = replies_.take(current_->id);
    if (!reply)
        return;
    const auto typed = password_.bytes();
    std::vector<std::uint8_t> bytes(typed.begin(), typed.end());
    const int asks = asksOf_.take(current_->id);
    // Held before sudo has judged it; if the same sudo asks again, receive() wipes it. On ask 3 no
    // further ask would follow a refusal, so that password is not held.
    if (sudoOf_.contains(current_->id) && asks < lastTry)
        hold(typed);
    // Clears the storage that `typed` points into, so both the copy and the hold have to come
    // first.
    clearPassword();
    reply->sendPassword(bytes);  // wipes `bytes`
    if (sudoOf_.contains(current_->id))
        lastAnsweredSudo_ = sudoOf_.take(current_->id);
    else
        lastAnsweredSudo_.reset();
    lastAnsweredAsks_ = asks;
    // After a repeated ask nothing here confirms that the new password was taken, so the outcome
    // stays rejected for asks 2 and 3.
    lastOutcome_ = asks > 1 ? Outcome::rejected : Outcome::sent;
    // showNext() does nothing while a request is current, so this one has to be cleared first.
    setCurrent(std::nullopt);
    showNext();
}

void AdminPrompt::skip() {
    if (!current_)
        return;
    clearPassword();
    if (auto reply = replies_.take(current_->id))
        reply->sendSkip();
    sudoOf_.remove(current_->id);
    asksOf_.remove(current_->id);
    // Nothing was sent, so a later request must not be taken for a refused password, even from the
    // same sudo.
    lastAnsweredSudo_.reset();
    lastOutcome_ = Outcome::skipped;
    setCurrent(std::nullopt);
    showNext();
}

// Forgets a request whose helper has gone, whether it is shown or still waiting. If it was shown,
// what was typed for it is wiped too, so that it cannot be submitted to the next request.
void AdminPrompt::drop(const QString& id) {
    replies_.remove(id);
    sudoOf_.remove(id);
    asksOf_.remove(id);
    std::erase_if(waiting_, [&](const Request& r) { return r.id == id; });
    if (current_ && current_->id == id) {
        clearPassword();
        setCurrent(std::nullopt);
        showNext();
    } else {
        emit changed();  // the queue changed
    }
}

QString AdminPrompt::reasonKey(const QString& prompt) {
    // The first row that matches wins, so the order matters: "to remove system caches" gives the
    // cleanup text, although it also contains "to remove ". The needles must be lower case, as
    // they are compared with the lowered prompt.
    static const std::pair<std::vector<const char*>, const char*> table[] = {
        {{"system caches", "system cleanup"}, "admin.reason.clean"},
        {{"optimization"}, "admin.reason.optimize"},
        {{"tovra command"}, "admin.reason.cli"},
        {{"touch id"}, "admin.reason.touchid"},
        {{"battery helper"}, "admin.reason.battery"},
        {{"to remove "}, "admin.reason.remove"},
        {{"to update "}, "admin.reason.update"},
    };
    const QString lower = prompt.toLower();
    for (const auto& [needles, key] : table) {
        for (const char* needle : needles) {
            if (lower.contains(QLatin1String(needle)))
                return QString::fromLatin1(key);
        }
    }
    return QStringLiteral("admin.reason.other");
}

QString AdminPrompt::reason(const QString& prompt) {
    const QString key = reasonKey(prompt);
    if (key != QLatin1String("admin.reason.remove") && key != QLatin1String("admin.reason.update"))
        return L::text(key);
    // The engine names what it acts on: "… to remove Galculator."
    static const QRegularExpression named(QStringLiteral("to (?:remove|update) (.+?)[.]?\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The lazy group stops before a final full stop but keeps inner ones: "to update Foo 1.2."
    // captures "Foo 1.2".
    const auto match = named.match(prompt);
    return L::format(key, match.captured(1));
}

QString AdminPrompt::declinedText(Outcome outcome) {
    switch (outcome) {
        case Outcome::skipped:
            return L::text("admin.declined.skipped");
        case Outcome::rejected:
            return L::text("admin.declined.rejected");
        case Outcome::sent:
            return L::text("admin.declined.sent");
        case Outcome::none:
            break;
    }
    return {};
}

// Reads the outcome of the shared prompt only. With no exchange yet, the reason is empty and
// `said` comes back unchanged.
QString AdminPrompt::withWhyDeclined(const QString& said) {
    const QString why = declinedText(shared().lastOutcome());
    return why.isEmpty() ? said : said + QLatin1Char(' ') + why;
}

QString AdminPrompt::unavailableText(bool noSudo) {
    if (noSudo)
        return L::format(QStringLiteral("admin.noSudo"), loginName());
    const AdminPrompt& prompt = shared();
    if (!prompt.isRunning() && !prompt.startFailure().isEmpty())
        return L::format(QStringLiteral("admin.exchangeDown"), prompt.startFailure());
    return {};
}

// Without a request it falls back to the general reason, so the sheet can be built before anything
// is asked.
ui::PasswordPromptContent AdminPrompt::content(const std::optional<Request>& request) {
    ui::PasswordPromptContent c;
    c.title = L::text("admin.title");
    c.message = request ? request->reason : L::text("admin.reason.other");
    c.accountLabel = L::text("admin.account");
    c.account = loginName();
    c.passwordLabel = L::text("admin.password");
    if (request && request->wrongPassword)
        c.errorText = L::text("admin.wrong");
    c.submitTitle = L::text("admin.allow");
    c.skipTitle = L::text("admin.skip");
    return c;
}

}  // namespace tovra::kit
