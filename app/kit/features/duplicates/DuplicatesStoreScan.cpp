/*
 * Runs the engine's dry-run search for duplicates and builds the result list while it reports.
 * scan() clears the old results and starts the run, consumeScanEvent() turns each item into a
 * member of a group, and finishScan() records the plan file and the scan time that a later apply
 * depends on. stop() and waitUntilIdle() work through task_, which the apply run uses too, so they
 * serve both.
 */
#include "app/kit/features/duplicates/DuplicatesStoreParts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUuid>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/features/duplicates/DuplicatesStoreParts.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/EventWait.h"
#include "app/kit/shared/NameOrder.h"
#include "base/AtomicFile.h"
#include "platform/Reflink.h"

namespace tovra::kit {

using namespace duplicates_store;

namespace {

// Internet date-times with a zone and without fractional seconds, the form the engine writes.
std::optional<QDateTime> parseModified(const std::optional<std::string>& text) {
    // Takes 2024-05-01T10:20:30Z or the same with +02:00, and turns down a missing zone or a
    // fraction of a second. Being static, the pattern is built once.
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!text)
        return std::nullopt;
    const QString s = QString::fromStdString(*text);
    if (!form.match(s).hasMatch())
        return std::nullopt;
    QDateTime t = QDateTime::fromString(s, Qt::ISODate);
    // The pattern checks only the shape; a month 13 passes it and is caught here.
    if (!t.isValid())
        return std::nullopt;
    return t;
}

}  // namespace

DuplicatesStore::SkippedPath duplicates_store::skippedPathFrom(const EngineEvent::Skipped& s) {
    // Tests for the prefix alone: a reason that begins with busy: becomes in_use, and others pass
    // unchanged. The new id keeps two entries for the same path apart.
    const bool busy = s.reason.rfind("busy:", 0) == 0;
    return {QUuid::createUuid().toString(QUuid::WithoutBraces), s.path,
            busy ? std::string("in_use") : s.reason, s.detail};
}

// ---- scan -------------------------------------------------------------------------------------

QStringList DuplicatesStore::scanArguments(const QString& planOut) const {
    QStringList args{QStringLiteral("--dry-run"), QStringLiteral("--kind"), rawValue(kind_),
                     QStringLiteral("--plan-out"), planOut};
    // Each folder gets a flag of its own. An empty folders_ adds none, as home_ from
    // effectiveFolders() is not filled in here.
    for (const QString& f : folders_)
        args << QStringLiteral("--folder") << f;
    for (const QString& o : originals_)
        args << QStringLiteral("--original") << o;
    return args;
}

// Clears the results, the choices made on them and the outcome of the last apply; the kind, the
// folders and the originals stay.
void DuplicatesStore::reset() {
    scanIndex_.clear();
    selectionChanged();
    set(groups_, std::vector<Group>{});
    set(selected_, PathSet{});
    set(keepOverride_, std::map<std::string, std::string>{});
    set(expanded_, std::set<std::string>{});
    set(planURL_, std::optional<QString>());
    set(scannedAt_, std::optional<QDateTime>());
    set(stage_, std::optional<std::string>());
    set(stageDone_, qint64(0));
    set(stageTotal_, std::optional<qint64>());
    set(cloudSkipped_, qint64(0));
    set(scanSkipped_, std::vector<SkippedPath>{});
    clearApply();
}

void DuplicatesStore::scan() {
    if (isBusy())
        return;
    reset();
    set(phase_, Phase{Phase::scanning, {}});

    QDir().mkpath(plansDirectory_);
    // Each kind has its own plan file, so scanning one kind leaves the plan that another kind's
    // saved session points to.
    const QString planOut =
        QDir(plansDirectory_)
            .filePath(QStringLiteral("duplicates-") + rawValue(kind_) + QStringLiteral(".json"));
    // With the old plan gone, a file found by finishScan() must come from this run.
    QFile::remove(planOut);

    // A stop left from an earlier run would make finishScan() treat an error as a stop.
    taskStopped_ = false;
    task_ = engine_.run(QStringLiteral("duplicates"), scanArguments(planOut), {});
    EngineRun* run = task_.get();
    connect(run, &EngineRun::events, this, [this](const EngineEventBatch& batch) {
        for (const EngineEvent& e : batch)
            consumeScanEvent(e);
        notify();
    });
    // planOut is captured by value because the handler runs after scan() has returned.
    connect(run, &EngineRun::finished, this, [this, planOut](const std::optional<EngineError>& e) {
        finishScan(e, planOut);
        // release() also empties task_, which is what waitUntilIdle() waits for.
        task_.release()->deleteLater();
        notify();
    });
    notify();
}

void DuplicatesStore::consumeScanEvent(const EngineEvent& event) {
    // With 12 paths left out and 4 of them named, the cloud figure is 8. Only the skips that
    // arrived before the summary are subtracted.
    if (auto* s = event.get<EngineEvent::Summary>()) {
        // The summary counts every path left out; those the scan named are not in the cloud.
        set(cloudSkipped_, std::max<qint64>(0, s->skipped - qint64(scanSkipped_.size())));
    } else if (auto* skipped = event.get<EngineEvent::Skipped>()) {
        // Cloud skips are not listed one by one, which leaves them in the difference the summary
        // works out.
        if (skipped->reason != "cloud") {
            scanSkipped_.push_back(skippedPathFrom(*skipped));
            touch();
        }
    } else if (auto* p = event.get<EngineEvent::Progress>()) {
        set(stage_, p->stage);
        set(stageDone_, p->done);
        set(stageTotal_, p->total);
    } else if (auto* item = event.get<EngineEvent::Item>()) {
        // Items of other sections, and those without a path or a group, are passed over.
        if (item->section.rfind("duplicates_", 0) != 0 || !item->path || !item->group)
            return;
        Member m;
        m.itemId = item->id;
        m.group = *item->group;
        m.path = *item->path;
        m.name = item->label;
        m.bytes = item->bytes.value_or(0);
        m.modified = parseModified(item->modified);
        m.engineKeep = item->keep.value_or(false);
        // An item that is neither selectable nor the engine's kept copy is marked as in the
        // library, and isRemovable() then refuses it.
        m.inLibrary = (item->selectable || m.engineKeep) ? inLibrary(m.path) : true;
        m.selectedByDefault = item->selectedByDefault;
        m.width = static_cast<int>(item->width.value_or(0));
        m.height = static_cast<int>(item->height.value_or(0));
        m.similarity = static_cast<int>(item->similarity.value_or(0));
        // Comparisons go by this key, while path stays as the engine wrote it, for the plan.
        m.key = canonical(m.path);
        const std::string groupKey = canonical(m.group);
        // A scan only appends groups, so an index of their ids stays true while it runs; it
        // is made again when the list changed otherwise (tens of thousands of groups arrive,
        // and a search of the list per item would grow with their square).
        if (scanIndex_.size() != groups_.size()) {
            scanIndex_.clear();
            // emplace() keeps the first place if two ids share a canonical form.
            for (std::size_t i = 0; i < groups_.size(); ++i)
                scanIndex_.emplace(canonical(groups_[i].id), i);
        }
        // (Ids are unique in the list: an item of a known group joins it.)
        if (auto f = scanIndex_.find(groupKey); f != scanIndex_.end()) {
            Group& g = groups_[f->second];
            // A path reported again in the same group replaces its earlier entry, so a key occurs
            // once per group.
            std::erase_if(g.members, [&](const Member& x) { return x.key == m.key; });
            g.members.push_back(m);
        } else {
            // The size before push_back() is the place the new group will have; taken afterwards
            // it would be one too high.
            scanIndex_.emplace(groupKey, groups_.size());
            groups_.push_back(Group{m.group, {m}});
        }
        // A default tick counts only for an item that may be selected at all.
        if (item->selectedByDefault && item->selectable)
            selected_.insert(m.key);
        // Given no group, this just marks the tallies stale, so nothing is counted per item.
        selectionChanged();
        touch();
    }
}

void DuplicatesStore::finishScan(const std::optional<EngineError>& error, const QString& planOut) {
    // The groups found so far stay in the list, but no plan or scan time is recorded for them.
    if (error && !taskStopped_) {
        set(phase_, Phase::failedWith(QStringLiteral("scan")));
        return;
    }
    set(stage_, std::optional<std::string>());
    // A stop before the first group leads to idle. After it, the partial list is shown as results;
    // if no plan file was written, planURL_ stays empty and writeSelectedPlan() fails.
    if (taskStopped_ && groups_.empty()) {
        set(phase_, Phase{Phase::idle, {}});
        return;
    }
    set(planURL_, QFileInfo(planOut).isFile() ? std::optional<QString>(planOut) : std::nullopt);
    set(scannedAt_, std::optional<QDateTime>(clock_.now()));
    set(phase_, Phase{Phase::results, {}});
}

void DuplicatesStore::stop() {
    if (!task_ || !isBusy())
        return;
    // Set before stop() so that the finish handler knows of the stop even if it runs from inside
    // that call.
    taskStopped_ = true;
    task_->stop();
}

void DuplicatesStore::waitUntilIdle() {
    // The finish handler empties task_, so events must go on being delivered while waiting.
    // Without a run this returns at once.
    while (task_)
        awaitEvents(10);
}

}  // namespace tovra::kit
