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
      clock_(clock),
      apply_(engine, *this,
             {.command = QStringLiteral("installer"),
              .failedCode = QStringLiteral("delete"),
              .key = [](const File& f) { return f.path; },
              .event = [this](const EngineEvent& e) { consumeApply(e); },
              .ended = [this](const ApplyEnding& ending) { finish(ending); },
              .changed = [this] { notify(); }}) {}

InstallersStore::~InstallersStore() = default;

void InstallersStore::notify() {
    const bool mine = takeChanges();
    if (apply_.takeChanges() || mine)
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
    set(deletedBytes_, qint64(0));
    set(freeAfter_, std::optional<qint64>());
    apply_.clear();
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
    if (!task_) {
        apply_.stop();
        return;
    }
    stopAsked_ = true;
    task_->stop();
}

void InstallersStore::waitUntilIdle() {
    while (task_)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    apply_.waitUntilIdle();
}

void InstallersStore::adopt(const std::vector<EngineEvent>& events, std::optional<QString> planFile,
                            std::optional<QDateTime> scannedAt) {
    if (isBusy())
        return;
    if (!apply_.adopt(planFile, scannedAt, phase_.kind == Phase::results))
        return;
    reset();
    for (const EngineEvent& e : events)
        consume(e);
    apply_.dropRemovedSinceAdoption(files_, selected_);
    planURL_ = planFile;
    set(scannedAt_, scannedAt);
    set(phase_, Phase::of(Phase::results));
    notify();
}

// ---- apply run ------------------------------------------------------------------------------

std::optional<QString> InstallersStore::writeSelectedPlan(QString* error) {
    std::vector<EnginePlan::Entry> entries;
    for (const File& f : selectedFiles())
        entries.push_back({std::nullopt, f.itemId.toStdString(), f.path.toStdString()});
    return writeChosenPlan(planURL_, std::move(entries),
                           QDir(plansDirectory_).filePath(QLatin1String(kInstallerSelectedPlan)),
                           error);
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
    set(deletedBytes_, qint64(0));
    set(freeAfter_, std::optional<qint64>());
    set(phase_, Phase::of(Phase::deleting));
    apply_.start(*plan, selectedFiles());
    notify();
}

void InstallersStore::consumeApply(const EngineEvent& event) {
    if (const auto* p = event.get<EngineEvent::Progress>()) {
        set(currentPath_, p->current ? std::optional<QString>(instQs(*p->current)) : std::nullopt);
    } else if (const auto* r = event.get<EngineEvent::Removed>()) {
        set(currentPath_, std::optional<QString>(instQs(r->path)));
        apply_.setProgress(static_cast<double>(apply_.done().size()) /
                           std::max<std::size_t>(apply_.wanted().size(), 1));
    }
}

void InstallersStore::finish(const ApplyEnding& ending) {
    set(currentPath_, std::optional<QString>());
    set(deletedBytes_, apply_.doneBytes([](const File& f) { return f.sizeKnown ? f.bytes : 0; }));
    set(freeAfter_, apply_.summary() ? apply_.summary()->freeAfter : std::nullopt);
    if (apply_.dropDone(files_, selected_))
        touch();
    set(phase_, ending.kind == ApplyEnding::failed ? Phase::failedWith(ending.failure)
                                                   : Phase::of(Phase::done));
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
