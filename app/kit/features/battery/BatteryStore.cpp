/*
 * Holds what the battery screen shows and changes it through runs of the engine's battery command.
 * A status run and a command run both keep the last Battery event they receive and end in
 * finishRun(), which applies it or notes an error. A refresh during a command waits until that
 * command has ended. Separately, a timer reads the power source for the time estimates and the
 * history. Methods change state first and call notify() last, so several changes reach the
 * listeners as one changed() signal.
 */
#include "app/kit/features/battery/BatteryStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/kit/shared/EventWait.h"
#include "app/kit/shared/L.h"

namespace tovra::kit {
namespace {

const QString kBattery = QStringLiteral("battery");

// A run that is replaced: it says nothing more to the store and its engine is stopped.
void dropBatteryRun(std::unique_ptr<EngineRun>& run, QObject* receiver) {
    if (!run)
        return;
    // The order matters: the signals are cut before stop(), because a finished() arriving now
    // would find the owning pointer already empty and call through null. Deletion is left to the
    // event loop.
    EngineRun* r = run.release();
    QObject::disconnect(r, nullptr, receiver, nullptr);
    r->stop();
    r->deleteLater();
}

long long wholePart(double v) {
    return static_cast<long long>(std::trunc(v));
}

}  // namespace

// helper_ is read through the member helperControl_, as the parameter has been moved from by then.
// Members are initialized in the order the class declares them, so helperControl_ has to stand
// before helper_ there, and it must not be null.
BatteryStore::BatteryStore(EngineRunning& engine, std::shared_ptr<BatteryHelperControl> helper,
                           std::shared_ptr<PowerSourceReading> power,
                           std::optional<QString> historyURL, const Clock& clock, QObject* parent)
    : QObject(parent),
      engine_(engine),
      helperControl_(std::move(helper)),
      powerSource_(std::move(power)),
      historyURL_(std::move(historyURL)),
      clock_(clock),
      helper_(helperControl_->status()) {
    if (historyURL_)
        history_ = BatteryHistory::load(*historyURL_, clock_.now());
}

BatteryStore::~BatteryStore() {
    // The runs are destroyed with the members, after this body. Disconnecting first keeps a late
    // signal from reaching a store that is partly gone.
    for (auto* run : {&statusRun_, &commandRun_, &registerRun_})
        if (*run)
            QObject::disconnect(run->get(), nullptr, this, nullptr);
}

QString BatteryStore::mode() const {
    return snapshot_ ? QString::fromStdString(snapshot_->mode) : QStringLiteral("normal");
}

bool BatteryStore::limiting() const {
    // "maintain" counts as limiting even without a number. Another mode counts only if the status
    // still carries a limit, such as a charge to 100 with a limit of 80 set; "normal" never does.
    const QString m = mode();
    return m == QLatin1String("maintain") ||
           (m != QLatin1String("normal") && snapshot_ && snapshot_->limit.has_value());
}

bool BatteryStore::draftChanged() const {
    if (!snapshot_)
        return false;
    // With no limit in force there is nothing to compare with, so the drafts count as new.
    if (mode() == QLatin1String("normal") || !snapshot_->limit)
        return true;
    // Whole parts are compared because applyLimit() sends whole parts: a draft of 80.6 against a
    // limit of 80 is no change.
    return wholePart(draftLimit_) != *snapshot_->limit || wholePart(draftSail_) != snapshot_->sail;
}

QString BatteryStore::durationText(int minutes) {
    // 45 gives the minutes form, 120 the hours form and 135 the mixed form with 2 and 15. Zero
    // minutes falls under the minutes form.
    const int h = minutes / 60, m = minutes % 60;
    if (h == 0)
        return L::format(QStringLiteral("battery.duration.minutes"), m);
    if (m == 0)
        return L::format(QStringLiteral("battery.duration.hours"), h);
    // Two numbers go in as texts: QString::arg(int, int) would read the second as a width.
    return L::format(QStringLiteral("battery.duration.hoursMinutes"), QString::number(h),
                     QString::number(m));
}

std::optional<QString> BatteryStore::timeLine() const {
    // Two sources meet here: charging and adapter come from the engine's status, the minutes from
    // the last power reading. Without either there is no line, nor is there one while the adapter
    // is connected but the battery is not charging.
    if (!snapshot_ || !power_)
        return std::nullopt;
    if (snapshot_->charging && power_->minutesToFull)
        return L::format(QStringLiteral("battery.timeToFull"),
                         durationText(*power_->minutesToFull));
    if (!snapshot_->adapter && power_->minutesToEmpty)
        return L::format(QStringLiteral("battery.timeLeft"), durationText(*power_->minutesToEmpty));
    return std::nullopt;
}

void BatteryStore::setDraftLimit(double value) {
    set(draftLimit_, value);
    notify();
}

void BatteryStore::setDraftSail(double value) {
    set(draftSail_, value);
    notify();
}

// ---- runs -----------------------------------------------------------------------------------

void BatteryStore::refresh() {
    set(helper_, helperControl_->status());
    // A newer refresh replaces the one still running, so only the latest status run can report.
    dropBatteryRun(statusRun_, this);
    if (commandRun_)
        statusAfterCommand_ = true;  // its own status comes first; this one follows it
    else
        startStatusRun();
    notify();
}

void BatteryStore::startStatusRun() {
    statusRun_ = engine_.run(kBattery, {QStringLiteral("status")});
    // Shared by both handlers, since the status arrives in events() but is used in finished().
    // When several Battery events come, the last one counts.
    auto kept = std::make_shared<std::optional<Battery>>();
    connect(statusRun_.get(), &EngineRun::events, this, [kept](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            if (const auto* b = e.get<Battery>())
                *kept = *b;
    });
    connect(statusRun_.get(), &EngineRun::finished, this,
            [this, kept](const std::optional<EngineError>& error) {
                // The run is still emitting this signal, so it is released here and deleted later
                // by the event loop.
                statusRun_.release()->deleteLater();
                finishRun(*kept, error);
                notify();
            });
}

void BatteryStore::guarded(const QStringList& arguments) {
    // A command is dropped without a message while another one runs or while the phase is not
    // ready. A helper that is not ready is reported through lastError_ instead.
    if (busy_ || phase_.kind != Phase::Kind::ready)
        return;
    if (!helperReady()) {
        set(lastError_, QStringLiteral("helper"));
        notify();
        return;
    }
    set(busy_, true);
    set(lastError_, std::nullopt);
    commandRun_ = engine_.run(kBattery, arguments);
    auto kept = std::make_shared<std::optional<Battery>>();
    connect(commandRun_.get(), &EngineRun::events, this, [kept](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            if (const auto* b = e.get<Battery>())
                *kept = *b;
    });
    connect(commandRun_.get(), &EngineRun::finished, this,
            [this, kept](const std::optional<EngineError>& error) {
                // The run is released before anything else, so that the refresh() below finds no
                // command running and starts the status run instead of putting it off again.
                commandRun_.release()->deleteLater();
                finishRun(*kept, error);
                set(busy_, false);
                // The flag is cleared before refresh() runs, so one put-off request leads to one
                // status run, however many refreshes were asked for during the command.
                if (std::exchange(statusAfterCommand_, false))
                    refresh();
                notify();
            });
    notify();
}

void BatteryStore::finishRun(std::optional<Battery> kept, const std::optional<EngineError>& error) {
    // The failed phase is only for a store that has never had a status. Later on, the last known
    // status stays on the screen.
    const auto noStatus = [this] {
        if (!snapshot_)
            set(phase_, Phase{Phase::Kind::failed, QStringLiteral("engine")});
    };
    if (!error) {
        if (kept)
            apply(*kept);
        else
            noStatus();
        return;
    }
    // The engine passes the battery tool's "not supported here" on as 5, never as 3: an event
    // run's 3 is a full disk to the whole app.
    const auto* failed = error->get<EngineError::Failed>();
    // For these two codes a status that came before the failure is still applied, so the screen
    // can show the battery next to the error.
    if (failed && (failed->status == 5 || failed->status == 4)) {
        set(lastError_,
            failed->status == 5 ? QStringLiteral("unsupported") : QStringLiteral("helper"));
        if (kept)
            apply(*kept);
        else
            noStatus();
        return;
    }
    // For other errors a status received during the run is not applied: the store keeps the older
    // snapshot and sets the error.
    if (!snapshot_)
        noStatus();
    else
        set(lastError_, QStringLiteral("engine"));
}

void BatteryStore::apply(const Battery& status) {
    set(snapshot_, status);
    // The level is clamped before it is narrowed to int, so a huge value cannot wrap into the
    // valid range: 4294967346 becomes 101, not 50. Both -1 and 101 are refused by the history.
    if (status.level)
        record(static_cast<int>(std::clamp<long long>(*status.level, -1, 101)), clock_.now());
    // A status without a limit leaves the draft limit as the user set it, while the sail draft is
    // overwritten by every status.
    if (status.limit)
        set(draftLimit_, double(*status.limit));
    set(draftSail_, double(status.sail));
    set(phase_, Phase{status.supported ? Phase::Kind::ready : Phase::Kind::unsupported, {}});
}

void BatteryStore::applyLimit() {
    // Drafts are cut, not rounded: 80.9 and 5.2 are sent as 80 and 5.
    guarded({QStringLiteral("maintain"), QString::number(wholePart(draftLimit_)),
             QStringLiteral("--sail"), QString::number(wholePart(draftSail_))});
}

void BatteryStore::stopLimit() {
    guarded({QStringLiteral("maintain"), QStringLiteral("stop")});
}

void BatteryStore::chargeToFull() {
    guarded({QStringLiteral("charge"), QStringLiteral("100")});
}

void BatteryStore::discharge(int target) {
    guarded({QStringLiteral("discharge"), QString::number(target)});
}

void BatteryStore::setAdapter(bool on) {
    guarded({QStringLiteral("adapter"), on ? QStringLiteral("on") : QStringLiteral("off")});
}

// ---- helper ---------------------------------------------------------------------------------

void BatteryStore::approveHelper() {
    // One registration at a time: a second request while one is running does nothing.
    if (registerRun_)
        return;
    registerRun_ = engine_.run(kBattery, {QStringLiteral("register")},
                               {{QStringLiteral("TOVRA_REQUEST_ADMIN"), QStringLiteral("1")}});
    connect(registerRun_.get(), &EngineRun::finished, this,
            [this](const std::optional<EngineError>& error) {
                registerRun_.release()->deleteLater();
                touch();
                if (error)
                    set(lastError_, QStringLiteral("register"));
                // The old word is kept so that a new status is fetched only if the registration
                // changed it. The approval step opens whenever the helper is still not ready, also
                // after a failed run.
                const QString before = helper_;
                set(helper_, helperControl_->status());
                if (!helperReady())
                    helperControl_->openApproval();
                if (helper_ != before)
                    refresh();
                notify();
            });
    touch();
    notify();
}

void BatteryStore::recheckHelper() {
    const QString before = helper_;
    set(helper_, helperControl_->status());
    if (helper_ != before)
        refresh();
    notify();
}

// ---- a charge a link asked for --------------------------------------------------------------

void BatteryStore::offerChargeToFull() {
    set(chargeOffered_, true);
    // A run already under way is left alone and no second one is started. With neither a status
    // nor a status or command run, the store has to ask for itself.
    if (!snapshot_ && !statusRun_ && !commandRun_)
        refresh();
    notify();
}

void BatteryStore::acceptChargeOffer() {
    set(chargeOffered_, false);
    chargeToFull();
    notify();
}

void BatteryStore::dismissChargeOffer() {
    set(chargeOffered_, false);
    notify();
}

// ---- sampling -------------------------------------------------------------------------------

void BatteryStore::startSampling() {
    if (sampler_)
        return;
    // The timer first fires after a full period, so the first sample is taken here. The sampler_
    // test above keeps a second call from starting another timer.
    sample(clock_.now());
    sampler_ = std::make_unique<QTimer>();
    sampler_->setInterval(static_cast<int>(BatteryHistory::interval * 1000));
    connect(sampler_.get(), &QTimer::timeout, this, [this] { sample(clock_.now()); });
    sampler_->start();
}

void BatteryStore::sample(const QDateTime& at) {
    const auto reading = powerSource_->read();
    // A failed reading leaves the last estimates in place and adds nothing to the history.
    if (!reading)
        return;
    set(power_, *reading);
    record(reading->level, at);
    notify();
}

void BatteryStore::record(int level, const QDateTime& at) {
    const bool added = history_.record(level, at);
    touch();
    // The file is written again for each sample added, and not for a refused one. Without a path
    // the history lives in memory only.
    if (added && historyURL_)
        history_.save(*historyURL_);
}

void BatteryStore::notify() {
    if (takeChanges())
        emit changed();
}

bool BatteryStore::isIdle() const {
    // statusAfterCommand_ counts as work too: it covers the moment when the command's run is
    // released but the status run promised after it has not started.
    return !statusRun_ && !commandRun_ && !registerRun_ && !statusAfterCommand_;
}

void BatteryStore::waitUntilIdle() {
    // There is no time limit: this returns only once every run has ended, including those started
    // while waiting.
    while (!isIdle())
        awaitEvents(10);
}

}  // namespace tovra::kit
