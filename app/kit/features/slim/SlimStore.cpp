#include "app/kit/features/slim/SlimStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>

#include "app/kit/engine/EnginePlan.h"
#include "app/kit/engine/EngineReplies.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/shared/NameOrder.h"

namespace tovra::kit {

namespace {

constexpr const char* kSlimPlan = "slim.json";
constexpr const char* kSlimSelectedPlan = "slim-selected.json";

QString slimText(const std::string& s) {
    return QString::fromStdString(s);
}

std::optional<QString> slimText(const std::optional<std::string>& s) {
    return s ? std::optional<QString>(slimText(*s)) : std::nullopt;
}

// Plain text order by code point: UTF-8 bytes compare that way, UTF-16 units do not.
bool slimPathLess(const QString& a, const QString& b) {
    return a.toStdString() < b.toStdString();
}

}  // namespace

std::optional<qint64> SlimStore::AppRow::slimBytes() const {
    if (!appBytes)
        return std::nullopt;
    return std::max<qint64>(*appBytes - intelBytes, 0);
}

SlimStore::SlimStore(EngineRunning& engine, QString plansDirectory, const Clock& clock,
                     AppQuitting* quitter, QObject* parent)
    : QObject(parent),
      engine_(engine),
      plansDirectory_(std::move(plansDirectory)),
      clock_(clock),
      quitter_(quitter ? *quitter : SessionBusAppQuitter::shared()) {}

SlimStore::~SlimStore() = default;

void SlimStore::notify() {
    if (takeChanges())
        emit changed();
}

// ---- rows and their orders ----------------------------------------------------------------------

bool SlimStore::byName(const AppRow& a, const AppRow& b) {
    int c = compareNames(a.name, b.name);
    // Names that differ only in letter case are not the same name: they keep a fixed order.
    if (c == 0 && a.name != b.name)
        c = a.name < b.name ? -1 : 1;
    if (c != 0)
        return c < 0;
    return slimPathLess(a.path, b.path);
}

std::vector<SlimStore::AppRow> SlimStore::candidates() const {
    std::vector<AppRow> out;
    for (const AppRow& r : apps_)
        if (r.canSlim())
            out.push_back(r);
    std::stable_sort(out.begin(), out.end(), [](const AppRow& a, const AppRow& b) {
        if (a.intelBytes != b.intelBytes)
            return a.intelBytes > b.intelBytes;
        return byName(a, b);
    });
    return out;
}

std::vector<SlimStore::AppRow> SlimStore::leftAlone() const {
    std::vector<AppRow> out;
    for (const AppRow& r : apps_)
        if (!r.canSlim())
            out.push_back(r);
    std::stable_sort(out.begin(), out.end(), &SlimStore::byName);
    return out;
}

std::vector<SlimStore::AppRow> SlimStore::selectedApps() const {
    std::vector<AppRow> out;
    for (AppRow& r : candidates())
        if (selected_.count(r.path))
            out.push_back(std::move(r));
    return out;
}

qint64 SlimStore::selectedBytes() const {
    qint64 sum = 0;
    for (const AppRow& r : selectedApps())
        sum += r.intelBytes;
    return sum;
}

qint64 SlimStore::foundBytes() const {
    qint64 sum = 0;
    for (const AppRow& r : candidates())
        sum += r.intelBytes;
    return sum;
}

bool SlimStore::canSlim() const {
    return phase_.kind == Phase::results && !selectedApps().empty();
}

std::optional<double> SlimStore::resultsAge() const {
    if (!scannedAt_)
        return std::nullopt;
    return double(scannedAt_->msecsTo(clock_.now())) / 1000.0;
}

bool SlimStore::isExpired() const {
    const auto age = resultsAge();
    return age && *age > kMaxAgeSeconds;
}

bool SlimStore::isSelected(const AppRow& row) const {
    return selected_.count(row.path) > 0;
}

QString SlimStore::skipText(const QString& reason) {
    const QString key = QStringLiteral("slim.skip.") + reason;
    return L::has(key) ? L::text(key) : L::text(QStringLiteral("slim.skip.other"));
}

// ---- choosing ---------------------------------------------------------------------------------

void SlimStore::toggle(const QString& path) {
    if (phase_.kind != Phase::results)
        return;
    const bool slimmable = std::any_of(
        apps_.begin(), apps_.end(), [&](const AppRow& r) { return r.path == path && r.canSlim(); });
    if (!slimmable)
        return;
    if (!selected_.erase(path))
        selected_.insert(path);
    touch();
    notify();
}

void SlimStore::toggleAll() {
    if (phase_.kind != Phase::results)
        return;
    const auto rows = candidates();
    const bool all =
        std::all_of(rows.begin(), rows.end(), [&](const AppRow& r) { return isSelected(r); });
    std::set<QString> next = selected_;
    for (const AppRow& r : rows) {
        if (all)
            next.erase(r.path);
        else
            next.insert(r.path);
    }
    set(selected_, std::move(next));
    notify();
}

// ---- dry run ----------------------------------------------------------------------------------

void SlimStore::reset() {
    set(apps_, std::vector<AppRow>{});
    set(selected_, std::set<QString>{});
    set(slimmed_, std::vector<AppRow>{});
    set(skipped_, std::vector<SkippedApp>{});
    planURL_.reset();
    set(scannedAt_, std::optional<QDateTime>());
    set(currentApp_, std::optional<QString>());
    set(closePrompt_, std::optional<ClosePrompt>());
    set(savedBytes_, qint64(0));
    set(progress_, 0.0);
}

void SlimStore::scan() {
    if (phase_.kind == Phase::scanning || phase_.kind == Phase::slimming)
        return;
    reset();
    set(phase_, Phase::of(Phase::scanning));
    cancelled_ = false;
    QDir().mkpath(plansDirectory_);  // a failure shows as a run without a plan
    const QString plan = QDir(plansDirectory_).filePath(QLatin1String(kSlimPlan));
    QFile::remove(plan);
    auto run = engine_.run(QStringLiteral("slim"),
                           {QStringLiteral("--dry-run"), QStringLiteral("--plan-out"), plan}, {});
    EngineRun* r = run.get();
    if (task_)
        task_.release()->deleteLater();  // an ended run still waiting to go
    task_ = std::move(run);
    connect(r, &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            consume(e);
        notify();
    });
    connect(
        r, &EngineRun::finished, this, [this, r, plan](const std::optional<EngineError>& error) {
            if (error) {
                const auto* failed = error->get<EngineError::Failed>();
                set(phase_,
                    Phase::failedWith(failed && failed->status == 4 ? QStringLiteral("unsupported")
                                                                    : QStringLiteral("scan")));
            } else if (cancelled_ && apps_.empty()) {
                set(phase_, Phase::of(Phase::idle));
            } else {
                planURL_ = QFileInfo(plan).isFile() ? std::optional<QString>(plan) : std::nullopt;
                set(scannedAt_, std::optional<QDateTime>(clock_.now()));
                set(phase_, Phase::of(Phase::results));
            }
            if (task_.get() == r)
                task_.release();
            r->deleteLater();
            notify();
        });
    notify();
}

void SlimStore::consume(const EngineEvent& event) {
    const auto* i = event.get<EngineEvent::Item>();
    if (!i || i->section != "slim" || !i->path || i->provisional)
        return;
    AppRow row;
    row.itemId = slimText(i->id);
    row.path = slimText(*i->path);
    row.name = slimText(i->label);
    row.bundleId = slimText(i->bundleId);
    row.intelBytes = i->bytes.value_or(0);
    row.appBytes = i->appBytes;
    row.running = i->running.value_or(false);
    if (!i->selectable)
        row.skipReason = slimText(i->skipReason).value_or(QStringLiteral("other"));
    row.note = slimText(i->note);
    std::erase_if(apps_, [&](const AppRow& r) { return r.path == row.path; });
    if (row.canSlim() && i->selectedByDefault)
        selected_.insert(row.path);
    apps_.push_back(std::move(row));
    touch();
}

void SlimStore::stop() {
    if (!task_)
        return;
    cancelled_ = true;
    task_->stop();
}

void SlimStore::waitUntilIdle() {
    while (task_)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// ---- apply run --------------------------------------------------------------------------------

std::optional<QString> SlimStore::writeSelectedPlan(QString* error) {
    auto fail = [&](QString why) -> std::optional<QString> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    if (!planURL_)
        return fail(QStringLiteral("no plan"));
    auto plan = EnginePlan::read(*planURL_);
    if (!plan)
        return fail(plan.error().message);
    auto rows = selectedApps();
    // The plan's order is the paths' own, whatever order the screen shows.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const AppRow& a, const AppRow& b) { return slimPathLess(a.path, b.path); });
    plan.value().selected.clear();
    for (const AppRow& r : rows)
        plan.value().selected.push_back(
            {std::nullopt, r.itemId.toStdString(), r.path.toStdString()});
    plan.value().excludedPaths.reset();
    if (!QDir().mkpath(plansDirectory_))
        return fail(QStringLiteral("cannot make the plans folder"));
    const QString out = QDir(plansDirectory_).filePath(QLatin1String(kSlimSelectedPlan));
    if (auto written = plan.value().write(out); !written)
        return fail(written.error().message);
    return out;
}

void SlimStore::slim() {
    if (!canSlim())
        return;
    if (isExpired()) {
        set(phase_, Phase::failedWith(QStringLiteral("expired")));
        notify();
        return;
    }
    const auto plan = writeSelectedPlan();
    if (!plan) {
        set(phase_, Phase::failedWith(QStringLiteral("slim")));
        notify();
        return;
    }
    chosen_ = selectedApps();
    set(slimmed_, std::vector<AppRow>{});
    set(skipped_, std::vector<SkippedApp>{});
    set(savedBytes_, qint64(0));
    set(progress_, 0.0);
    set(currentApp_, std::optional<QString>());
    set(interruption_, std::optional<QString>());
    set(notReached_, QStringList{});
    set(phase_, Phase::of(Phase::slimming));
    apply(*plan);
    notify();
}

const SlimStore::AppRow* SlimStore::chosenRow(const QString& path) const {
    for (const AppRow& r : chosen_)
        if (r.path == path)
            return &r;
    return nullptr;
}

void SlimStore::apply(const QString& plan) {
    replies_ = std::make_shared<EngineReplies>();
    lastSummary_.reset();
    cancelled_ = false;
    auto run =
        engine_.run(QStringLiteral("slim"), {QStringLiteral("--apply-plan"), plan}, {}, replies_);
    EngineRun* r = run.get();
    if (task_)
        task_.release()->deleteLater();
    task_ = std::move(run);
    connect(r, &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            consumeApplyEvent(e);
        notify();
    });
    connect(r, &EngineRun::finished, this, [this, r](const std::optional<EngineError>& error) {
        std::optional<QString> failure;
        if (lastSummary_ && lastSummary_->cancelled)
            failure = QStringLiteral("stopped");
        else if (error && error->get<EngineError::Refused>())
            failure = QStringLiteral("expired");
        else if (error && !lastSummary_)
            failure = QStringLiteral("slim");
        finish(failure);
        if (task_.get() == r)
            task_.release();
        r->deleteLater();
        notify();
    });
}

void SlimStore::consumeApplyEvent(const EngineEvent& event) {
    const double total = std::max<std::size_t>(chosen_.size(), 1);
    if (const auto* p = event.get<EngineEvent::Progress>()) {
        set(currentApp_, slimText(p->current));
        set(progress_, double(p->done) / total);
    } else if (const auto* r = event.get<EngineEvent::Removed>()) {
        if (const AppRow* row = chosenRow(slimText(r->path))) {
            slimmed_.push_back(*row);
            touch();
        }
        set(progress_, double(slimmed_.size() + skipped_.size()) / total);
    } else if (const auto* s = event.get<EngineEvent::Skipped>()) {
        const QString path = slimText(s->path);
        const AppRow* row = chosenRow(path);
        const bool busy = s->reason.rfind("busy:", 0) == 0;
        skipped_.push_back({QUuid::createUuid().toString(QUuid::WithoutBraces), path,
                            row ? row->name : path.section(u'/', -1, -1, QString::SectionSkipEmpty),
                            busy ? QStringLiteral("in_use") : slimText(s->reason),
                            slimText(s->detail)});
        touch();
    } else if (const auto* n = event.get<EngineEvent::Need>()) {
        const QString id = slimText(n->id);
        if (n->kind == "close_app") {
            std::optional<QString> bundleId;
            for (const AppRow& r : chosen_) {
                if (r.itemId == id) {
                    bundleId = r.bundleId;
                    break;
                }
            }
            set(closePrompt_,
                std::optional<ClosePrompt>(ClosePrompt{id, slimText(n->detail), bundleId}));
        } else if (replies_) {
            replies_->answer(id, QStringLiteral("skip"));
        }
    } else if (const auto* summary = event.get<EngineEvent::Summary>()) {
        lastSummary_ = *summary;
    }
}

void SlimStore::finish(std::optional<QString> failure) {
    set(closePrompt_, std::optional<ClosePrompt>());  // a question still open goes unanswered
    replies_.reset();
    set(currentApp_, std::optional<QString>());
    qint64 saved = 0;
    if (lastSummary_) {
        saved = lastSummary_->bytes;
    } else {
        for (const AppRow& r : slimmed_)
            saved += r.intelBytes;
    }
    set(savedBytes_, saved);
    std::set<QString> done;
    for (const AppRow& r : slimmed_)
        done.insert(r.path);
    if (!done.empty()) {
        std::erase_if(apps_, [&](const AppRow& r) { return done.count(r.path) > 0; });
        for (const QString& p : done)
            selected_.erase(p);
        touch();
    }
    // A stopped run is told as stopped even when it had reached nothing yet: read as a failure,
    // the user would be told to retry what they had just stopped.
    const bool stopped = failure && *failure == QLatin1String("stopped");
    if (failure) {
        if (!stopped && slimmed_.empty() && skipped_.empty()) {
            set(phase_, Phase::failedWith(*failure));
            return;
        }
        std::set<QString> reached = done;
        for (const SkippedApp& s : skipped_)
            reached.insert(s.path);
        QStringList missing;
        for (const AppRow& r : chosen_)
            if (!reached.count(r.path))
                missing.append(r.path);
        set(notReached_, std::move(missing));
        set(interruption_, failure);
    } else {
        set(progress_, 1.0);
    }
    set(phase_, Phase::of(Phase::done));
}

void SlimStore::answerClosePrompt(bool quit) {
    if (!closePrompt_)
        return;
    const ClosePrompt prompt = *closePrompt_;
    set(closePrompt_, std::optional<ClosePrompt>());
    // Only the app the engine named is asked, and only to quit the way its own Quit does.
    if (quit && prompt.bundleId)
        quitter_.requestQuit(*prompt.bundleId);
    if (replies_)
        replies_->answer(prompt.id, quit ? QStringLiteral("retry") : QStringLiteral("skip"));
    notify();
}

void SlimStore::dismissDone() {
    if (phase_.kind == Phase::scanning || phase_.kind == Phase::slimming)
        return;
    const bool rows = !apps_.empty();  // every row is a candidate or left alone
    set(phase_, Phase::of(rows && !isExpired() ? Phase::results : Phase::idle));
    notify();
}

}  // namespace tovra::kit
