#include "app/kit/features/installers/InstallersStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>

#include "app/kit/engine/EnginePlan.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/shared/NameOrder.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit {

using ui::operator""_sym;

namespace {

constexpr const char* kInstallerPlan = "installer.json";
constexpr const char* kInstallerSelectedPlan = "installer-selected.json";

QString instQs(const std::string& s) {
    return QString::fromStdString(s);
}

InstallersStore::SkippedPath instSkipped(const EngineEvent::Skipped& s) {
    const bool busy = s.reason.rfind("busy:", 0) == 0;
    return {QUuid::createUuid().toString(QUuid::WithoutBraces), instQs(s.path),
            busy ? QStringLiteral("in_use") : instQs(s.reason),
            s.detail ? std::optional<QString>(instQs(*s.detail)) : std::nullopt};
}

}  // namespace

QString InstallersStore::File::kind() const {
    const QString last = name.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot < 0 ? QString() : last.mid(dot + 1).toLower();
}

InstallersStore::InstallersStore(EngineRunning& engine, QString plansDirectory, QString home,
                                 const Clock& clock, QObject* parent)
    : QObject(parent),
      engine_(engine),
      plansDirectory_(std::move(plansDirectory)),
      home_(std::move(home)),
      clock_(clock) {}

InstallersStore::~InstallersStore() = default;

void InstallersStore::notify() {
    if (takeChanges())
        emit changed();
}

// ---- screen-written fields ------------------------------------------------------------------

void InstallersStore::setSelected(std::set<QString> paths) {
    if (phase_.kind != Phase::results)
        return;
    set(selected_, std::move(paths));
    notify();
}

void InstallersStore::setSort(ui::FileTableSort sort) {
    set(sort_, sort);
    notify();
}

// ---- derived values -------------------------------------------------------------------------

bool InstallersStore::comesBefore(const File& a, const File& b, const ui::FileTableSort& sort) {
    int c = 0;
    switch (sort.column) {
        case ui::FileTableColumn::name:
            c = compareNames(a.name, b.name);
            break;
        case ui::FileTableColumn::detail:
            c = compareNames(a.source, b.source);
            break;
        case ui::FileTableColumn::date: {
            const qint64 x = a.ageDays.value_or(-1), y = b.ageDays.value_or(-1);
            c = x < y ? -1 : (x > y ? 1 : 0);
            break;
        }
        case ui::FileTableColumn::size:
            c = a.bytes < b.bytes ? -1 : (a.bytes > b.bytes ? 1 : 0);
            break;
    }
    if (c != 0)
        return sort.ascending ? c < 0 : c > 0;
    if (const int n = compareNames(a.name, b.name); n != 0)
        return n < 0;
    return a.path < b.path;
}

std::vector<InstallersStore::File> InstallersStore::sortedFiles() const {
    std::vector<File> out = files_;
    std::stable_sort(out.begin(), out.end(),
                     [this](const File& a, const File& b) { return comesBefore(a, b, sort_); });
    return out;
}

std::vector<InstallersStore::File> InstallersStore::selectedFiles() const {
    std::vector<File> out;
    for (const File& f : files_)
        if (selected_.count(f.path))
            out.push_back(f);
    return out;
}

qint64 InstallersStore::selectedBytes() const {
    qint64 sum = 0;
    for (const File& f : selectedFiles())
        if (f.sizeKnown)
            sum += f.bytes;
    return sum;
}

qint64 InstallersStore::foundBytes() const {
    qint64 sum = 0;
    for (const File& f : files_)
        if (f.sizeKnown)
            sum += f.bytes;
    return sum;
}

bool InstallersStore::canDelete() const {
    return phase_.kind == Phase::results && !selectedFiles().empty();
}

std::optional<double> InstallersStore::resultsAge() const {
    if (!scannedAt_)
        return std::nullopt;
    return static_cast<double>(scannedAt_->msecsTo(clock_.now())) / 1000.0;
}

bool InstallersStore::isExpired() const {
    const auto age = resultsAge();
    return age && *age > static_cast<double>(EnginePlan::maxAge.count());
}

bool InstallersStore::isSelected(const File& file) const {
    return selected_.count(file.path) > 0;
}

// ---- selection ------------------------------------------------------------------------------

void InstallersStore::toggle(const QString& path) {
    if (phase_.kind != Phase::results)
        return;
    if (!selected_.erase(path))
        selected_.insert(path);
    touch();
    notify();
}

void InstallersStore::toggleAll() {
    if (phase_.kind != Phase::results)
        return;
    std::vector<QString> selectable;
    for (const File& f : files_)
        if (f.selectable)
            selectable.push_back(f.path);
    if (selectable.empty())
        return;
    const bool all = std::all_of(selectable.begin(), selectable.end(),
                                 [this](const QString& p) { return selected_.count(p) > 0; });
    for (const QString& p : selectable) {
        if (all)
            selected_.erase(p);
        else
            selected_.insert(p);
    }
    touch();
    notify();
}

// ---- dry run and hand-off -------------------------------------------------------------------

void InstallersStore::reset() {
    set(files_, std::vector<File>{});
    set(selected_, std::set<QString>{});
    planURL_.reset();
    set(scannedAt_, std::optional<QDateTime>());
    set(currentPath_, std::optional<QString>());
    set(deleted_, std::vector<File>{});
    set(deletedBytes_, qint64(0));
    set(freeAfter_, std::optional<qint64>());
    set(skipped_, std::vector<SkippedPath>{});
    set(progress_, 0.0);
    set(interruption_, std::optional<QString>());
    set(notReached_, QStringList{});
}

void InstallersStore::consume(const EngineEvent& event) {
    if (const auto* p = event.get<EngineEvent::Progress>()) {
        set(currentPath_, p->current ? std::optional<QString>(instQs(*p->current)) : std::nullopt);
        return;
    }
    const auto* item = event.get<EngineEvent::Item>();
    if (!item || item->section != "installers" || !item->path || item->provisional)
        return;
    File f;
    f.itemId = instQs(item->id);
    f.path = instQs(*item->path);
    f.name = instQs(item->label);
    f.bytes = item->bytes.value_or(0);
    f.sizeKnown = item->sizeKnown;
    f.source = item->source ? instQs(*item->source) : QString();
    f.ageDays = item->ageDays;
    f.selectedByDefault = item->selectedByDefault;
    f.selectable = item->selectable;
    std::erase_if(files_, [&](const File& old) { return old.path == f.path; });
    if (item->selectedByDefault && item->selectable)
        selected_.insert(f.path);
    files_.push_back(std::move(f));
    touch();
}

void InstallersStore::scan() {
    if (isBusy())
        return;
    reset();
    set(phase_, Phase::of(Phase::scanning));
    (void)EnginePlan::preparePlansFolder(plansDirectory_);  // the engine reports what it cannot
    const QString plan = QDir(plansDirectory_).filePath(QLatin1String(kInstallerPlan));
    QFile::remove(plan);  // a plan left by an earlier run never stands for this one
    stopAsked_ = false;
    task_ = engine_.run(QStringLiteral("installer"),
                        {QStringLiteral("--dry-run"), QStringLiteral("--plan-out"), plan});
    connect(task_.get(), &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            consume(e);
        notify();
    });
    connect(task_.get(), &EngineRun::finished, this,
            [this, plan](const std::optional<EngineError>& error) {
                if (!error)
                    planURL_ =
                        QFileInfo::exists(plan) ? std::optional<QString>(plan) : std::nullopt;
                finishScan(error, stopAsked_);
                task_.release()->deleteLater();
                notify();
            });
    notify();
}

void InstallersStore::finishScan(const std::optional<EngineError>& error, bool stopped) {
    if (error) {
        set(phase_, Phase::failedWith(QStringLiteral("scan")));
        return;
    }
    set(currentPath_, std::optional<QString>());
    if (stopped && files_.empty()) {
        set(phase_, Phase::of(Phase::idle));
        return;
    }
    set(scannedAt_, std::optional<QDateTime>(clock_.now()));
    set(phase_, Phase::of(Phase::results));
}

void InstallersStore::stop() {
    if (!task_)
        return;
    stopAsked_ = true;
    task_->stop();
}

void InstallersStore::waitUntilIdle() {
    while (task_)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

void InstallersStore::adopt(const std::vector<EngineEvent>& events, std::optional<QString> planFile,
                            std::optional<QDateTime> scannedAt) {
    if (isBusy())
        return;
    const auto key = std::make_pair(planFile, scannedAt);
    if (adoptedKey_ == key && phase_.kind == Phase::results)
        return;
    if (adoptedKey_ != key)
        removedSinceAdoption_.clear();
    adoptedKey_ = key;
    reset();
    for (const EngineEvent& e : events)
        consume(e);
    // Files this store removed since it first took this result are gone from the disk.
    if (!removedSinceAdoption_.empty()) {
        std::erase_if(files_,
                      [this](const File& f) { return removedSinceAdoption_.count(f.path) > 0; });
        for (const QString& p : removedSinceAdoption_)
            selected_.erase(p);
    }
    planURL_ = planFile;
    set(scannedAt_, scannedAt);
    set(phase_, Phase::of(Phase::results));
    notify();
}

// ---- apply run ------------------------------------------------------------------------------

std::optional<QString> InstallersStore::writeSelectedPlan(QString* error) {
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
    std::vector<File> chosen = selectedFiles();
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const File& a, const File& b) { return a.path < b.path; });
    std::vector<EnginePlan::Entry> entries;
    for (const File& f : chosen)
        entries.push_back({std::nullopt, f.itemId.toStdString(), f.path.toStdString()});
    plan.value().selected = std::move(entries);
    plan.value().excludedPaths.reset();
    const QString out = QDir(plansDirectory_).filePath(QLatin1String(kInstallerSelectedPlan));
    if (auto written = plan.value().write(out); !written)
        return fail(written.error().message);
    return out;
}

void InstallersStore::remove() {
    if (!canDelete())
        return;
    if (isExpired()) {
        set(phase_, Phase::failedWith(QStringLiteral("expired")));
        notify();
        return;
    }
    const auto plan = writeSelectedPlan();
    if (!plan) {
        set(phase_, Phase::failedWith(QStringLiteral("delete")));
        notify();
        return;
    }
    const std::vector<File> wanted = selectedFiles();
    deleteTotal_ = static_cast<int>(wanted.size());
    set(deleted_, std::vector<File>{});
    set(deletedBytes_, qint64(0));
    set(skipped_, std::vector<SkippedPath>{});
    set(progress_, 0.0);
    set(freeAfter_, std::optional<qint64>());
    set(interruption_, std::optional<QString>());
    set(notReached_, QStringList{});
    set(phase_, Phase::of(Phase::deleting));
    summary_.reset();
    stopAsked_ = false;
    task_ = engine_.run(QStringLiteral("installer"), {QStringLiteral("--apply-plan"), *plan});
    connect(task_.get(), &EngineRun::events, this, [this, wanted](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            consumeApply(e, wanted);
        notify();
    });
    connect(task_.get(), &EngineRun::finished, this,
            [this, wanted](const std::optional<EngineError>& error) {
                std::optional<QString> failure;
                // A stop reads as a stop even when the engine's last words were a failure: the
                // user asked for it, and what was not reached is still listed.
                if (stopAsked_ || (summary_ && summary_->cancelled))
                    failure = QStringLiteral("stopped");
                else if (error && error->get<EngineError::Refused>())
                    failure = QStringLiteral("expired");
                else if (error && !summary_)
                    failure = QStringLiteral("engine");
                finish(failure, wanted);
                task_.release()->deleteLater();
                notify();
            });
    notify();
}

void InstallersStore::consumeApply(const EngineEvent& event, const std::vector<File>& wanted) {
    if (const auto* p = event.get<EngineEvent::Progress>()) {
        set(currentPath_, p->current ? std::optional<QString>(instQs(*p->current)) : std::nullopt);
    } else if (const auto* r = event.get<EngineEvent::Removed>()) {
        const QString path = instQs(r->path);
        const auto w = std::find_if(wanted.begin(), wanted.end(),
                                    [&](const File& f) { return f.path == path; });
        if (w != wanted.end()) {
            deleted_.push_back(*w);
            touch();
        }
        set(currentPath_, std::optional<QString>(path));
        set(progress_, static_cast<double>(deleted_.size()) / std::max(deleteTotal_, 1));
    } else if (const auto* s = event.get<EngineEvent::Skipped>()) {
        skipped_.push_back(instSkipped(*s));
        touch();
    } else if (const auto* summary = event.get<EngineEvent::Summary>()) {
        summary_ = *summary;
    }
}

void InstallersStore::finish(std::optional<QString> failure, const std::vector<File>& wanted) {
    set(currentPath_, std::optional<QString>());
    qint64 bytes = 0;
    if (summary_) {
        bytes = summary_->bytes;
    } else {
        for (const File& f : deleted_)
            if (f.sizeKnown)
                bytes += f.bytes;
    }
    set(deletedBytes_, bytes);
    set(freeAfter_, summary_ ? summary_->freeAfter : std::nullopt);
    std::set<QString> removed;
    for (const File& f : deleted_)
        removed.insert(f.path);
    if (!removed.empty()) {
        std::erase_if(files_, [&](const File& f) { return removed.count(f.path) > 0; });
        for (const QString& p : removed)
            selected_.erase(p);
        removedSinceAdoption_.insert(removed.begin(), removed.end());
        touch();
    }
    const bool stopped = failure && *failure == QLatin1String("stopped");
    if (failure) {
        // A stopped run is told as stopped even when it had not reached anything yet: read as
        // a failure, the user would try again something they had just stopped.
        if (!stopped && deleted_.empty() && skipped_.empty()) {
            set(phase_,
                Phase::failedWith(*failure == QLatin1String("expired") ? QStringLiteral("expired")
                                                                       : QStringLiteral("delete")));
            return;
        }
        std::set<QString> skippedPaths;
        for (const SkippedPath& s : skipped_)
            skippedPaths.insert(s.path);
        QStringList missing;
        for (const File& f : wanted)
            if (!removed.count(f.path) && !skippedPaths.count(f.path))
                missing.append(f.path);
        set(notReached_, std::move(missing));
        set(interruption_, failure);
    } else {
        set(progress_, 1.0);
    }
    set(phase_, Phase::of(Phase::done));
}

void InstallersStore::dismissDone() {
    if (isBusy())
        return;
    set(phase_, Phase::of(files_.empty() || isExpired() ? Phase::idle : Phase::results));
    notify();
}

// ---- row texts ------------------------------------------------------------------------------

QString InstallersStore::ageText(std::optional<qint64> days) {
    if (!days)
        return L::text(QStringLiteral("installers.ageUnknown"));
    if (*days <= 0)
        return L::text(QStringLiteral("installers.today"));
    if (*days < 30)
        return L::format(QStringLiteral("installers.days %lld"), *days);
    if (*days < 365)
        return L::format(QStringLiteral("installers.months %lld"), *days / 30);
    return L::format(QStringLiteral("installers.years %lld"), *days / 365);
}

QString InstallersStore::sourceText(const QString& source) {
    if (source.isEmpty())
        return {};
    const QString key = QStringLiteral("installers.source.") + source;
    return L::has(key) ? L::text(key) : source;
}

QString InstallersStore::symbol(const QString& kind) {
    if (kind == QLatin1String("dmg"))
        return "externaldrive"_sym;
    if (kind == QLatin1String("pkg") || kind == QLatin1String("mpkg"))
        return "shippingbox"_sym;
    if (kind == QLatin1String("iso"))
        return "opticaldisc"_sym;
    if (kind == QLatin1String("xip") || kind == QLatin1String("zip"))
        return "archivebox"_sym;
    return "doc"_sym;
}

}  // namespace tovra::kit
