/*
 * Builds the list of installer files from engine events and lets the user order and choose among
 * them. scan() sets the scanning phase and starts the dry run, consume() turns fitting events into
 * rows, and finishScan() settles on results, idle or failed. The rows, selection, phase and plan
 * are state shared with the PlanListStore base. The setters change a field through set() first and
 * call notify() after it, so listeners read the new value.
 */
#include "app/kit/features/installers/InstallersStore.h"

#include <algorithm>

#include "app/kit/engine/PathText.h"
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

// Cuts at the last slash first, so a dot in a folder name doesn't count, then takes what follows
// the last dot: "Tool-1.2.DMG" gives "dmg", while "setup" and "setup." give an empty text.
QString InstallerFile::kind() const {
    const QString last = name.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot < 0 ? QString() : last.mid(dot + 1).toLower();
}

// QObject is the first base and so already constructed when *this is handed to PlanListStore;
// swapping the bases would pass an object not yet built.
InstallersStore::InstallersStore(EngineRunning& engine, QString plansDirectory, QString home,
                                 const Clock& clock, QObject* parent)
    : QObject(parent),
      PlanListStore(engine, *this, std::move(plansDirectory), clock, QStringLiteral("installer"),
                    QLatin1String(kInstallerSelectedPlan)),
      home_(std::move(home)) {}

InstallersStore::~InstallersStore() = default;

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
            // An unknown age counts as -1, so it comes before today's 0 when ascending and after
            // it when descending.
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
    // The direction applies only to the column's own comparison: two 5 MB files "a" and "b" keep
    // this order whether size goes up or down.
    if (const int n = compareNames(a.name, b.name); n != 0)
        return n < 0;
    return a.path < b.path;
}

std::vector<InstallersStore::File> InstallersStore::sortedFiles() const {
    std::vector<File> out = rows_;
    std::stable_sort(out.begin(), out.end(),
                     [this](const File& a, const File& b) { return comesBefore(a, b, sort_); });
    return out;
}

std::vector<InstallersStore::File> InstallersStore::selectedFiles() const {
    std::vector<File> out;
    for (const File& f : rows_)
        if (selected_.count(f.path))
            out.push_back(f);
    return out;
}

// ---- selection ------------------------------------------------------------------------------

void InstallersStore::toggleAll() {
    std::vector<QString> selectable;
    for (const File& f : rows_)
        if (f.selectable)
            selectable.push_back(f.path);
    toggleEvery(selectable);
}

// ---- dry run and hand-off -------------------------------------------------------------------

void InstallersStore::consume(const EngineEvent& event) {
    if (takeProgress(event))
        return;
    const auto* item = event.get<EngineEvent::Item>();
    // A row is keyed by its path, so an item without one can't be listed; provisional items and
    // other sections are passed over too.
    if (!item || item->section != "installers" || !item->path || item->provisional)
        return;
    File f;
    f.itemId = instQs(item->id);
    f.path = pathFromBytes(*item->path);
    f.name = instQs(item->label);
    f.bytes = item->bytes.value_or(0);
    f.sizeKnown = item->sizeKnown;
    f.source = item->source ? instQs(*item->source) : QString();
    f.ageDays = item->ageDays;
    f.selectedByDefault = item->selectedByDefault;
    f.selectable = item->selectable;
    // Preselects a file only if the engine both suggests and allows it, so one that can't be
    // selected isn't chosen from the start.
    addRow(std::move(f), item->selectedByDefault && item->selectable);
}

void InstallersStore::scan() {
    if (isBusy())
        return;
    reset();
    set(phase_, Phase::of(Phase::scanning));
    // The scanning phase is set before the run starts; set afterwards, it could overwrite the
    // outcome of a run that ends at once.
    startDryRun(
        QStringLiteral("installer"), QLatin1String(kInstallerPlan), {},
        [this](const std::optional<EngineError>& error, bool stopped, std::optional<QString> plan) {
            if (!error)
                planURL_ = std::move(plan);
            finishScan(error, stopped);
        });
    notify();
}

void InstallersStore::finishScan(const std::optional<EngineError>& error, bool stopped) {
    if (error) {
        set(phase_, Phase::failedWith(QStringLiteral("scan")));
        return;
    }
    set(currentPath_, std::optional<QString>());
    // Stopping before any file was found goes back to idle; with files already listed, the partial
    // list is kept as results.
    if (stopped && rows_.empty()) {
        set(phase_, Phase::of(Phase::idle));
        return;
    }
    set(scannedAt_, std::optional<QDateTime>(clock_.now()));
    set(phase_, Phase::of(Phase::results));
}

// ---- row texts ------------------------------------------------------------------------------

QString InstallersStore::ageText(std::optional<qint64> days) {
    if (!days)
        return L::text(QStringLiteral("installers.ageUnknown"));
    if (*days <= 0)
        return L::text(QStringLiteral("installers.today"));
    if (*days < 30)
        return L::format(QStringLiteral("installers.days %lld"), *days);
    // Whole division drops the remainder: 59 days are 1 month, 364 days 12 months and 365 days 1
    // year.
    if (*days < 365)
        return L::format(QStringLiteral("installers.months %lld"), *days / 30);
    return L::format(QStringLiteral("installers.years %lld"), *days / 365);
}

QString InstallersStore::sourceText(const QString& source) {
    if (source.isEmpty())
        return {};
    const QString key = QStringLiteral("installers.source.") + source;
    // A source without a text of its own shows as the engine wrote it instead of as a bare key.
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
