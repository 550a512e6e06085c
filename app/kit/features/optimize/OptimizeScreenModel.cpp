/*
 * Turns the state of the optimize store into what the screen shows: texts, row marks, chips,
 * meters and the kind of bottom bar. The functions keep no state, so their answers hold only until
 * the store changes and must then be asked for again. A row is described by its preview from the
 * check and its result from a run; the line, the mark and the chips each weigh these on their own,
 * so a new outcome or rule has to be fitted into all three. Many text keys are put together at run
 * time from task ids and outcome names, so renaming an id or outcome also changes the key that is
 * looked up.
 */
#include "app/kit/features/optimize/OptimizeScreenModel.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

#include "app/kit/features/optimize/OptimizeTaskText.h"
#include "app/kit/platform/AdminPrompt.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/DiskFullNotice.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit::OptimizeScreen {

using Outcome = OptimizeStore::Outcome;
using Phase = OptimizeStore::Phase;
using Kind = ui::StatusChip::Kind;
using ui::operator""_sym;

namespace {

QString optText(const char* key) {
    return L::text(QString::fromLatin1(key));
}
QString optQ(const std::string& s) {
    return QString::fromStdString(s);
}
// The id "sqlite_vacuum" with ".short" gives "optimize.task.sqlite_vacuum.short".
QString optTaskKey(const Entry& e, const char* suffix = "") {
    return QStringLiteral("optimize.task.") + optQ(e.id) + QString::fromLatin1(suffix);
}
bool optInRun(const OptimizeStore& store, const Entry& e) {
    const auto& ids = store.runIds();
    return std::find(ids.begin(), ids.end(), e.id) != ids.end();
}

}  // namespace

// A lookup that returns the key itself counts as having no text, and the fallback is shown
// instead. This lets a task or diagnosis without a text of its own appear in the engine's words.
QString composed(const QString& key, const QString& fallback) {
    const QString text = L::text(key);
    return text == key ? fallback : text;
}

// Has no fallback, unlike composed(), so each value that can end up in `rest` needs its own text.
QString composedText(const QString& prefix, const QString& rest) {
    const QString key = prefix + rest;
    return L::text(key);
}

std::optional<QString> headerSubtitle(const OptimizeStore& store) {
    switch (store.phase().kind) {
        case Phase::idle:
        case Phase::checking:
            return optText("optimize.checking");
        case Phase::running:
            return optText("optimize.running");
        default:
            break;
    }
    // Reached in the ready, done and failed phases; without a finished check there is no time to
    // show.
    if (!store.checkedAt())
        return std::nullopt;
    // Converted to local time before the date is dropped, since the time of day depends on the
    // zone.
    const QTime time = store.checkedAt()->toLocalTime().time();
    return L::format(QStringLiteral("optimize.checkedAt"),
                     QLocale().toString(time, QLocale::ShortFormat));
}

bool showsCheckAgain(const Phase& phase) {
    return phase.kind == Phase::ready || phase.kind == Phase::done || phase.kind == Phase::failed;
}

// Idle and checking share 0, so the step from one to the other does not change the number.
int stageNumber(const Phase& phase) {
    switch (phase.kind) {
        case Phase::idle:
        case Phase::checking:
            return 0;
        case Phase::ready:
            return 1;
        case Phase::running:
            return 2;
        case Phase::done:
            return 3;
        case Phase::failed:
            return 4;
    }
    return 0;
}

// Any code other than runFailed reads as a failed check. failureMessage() makes the same test, and
// the two must agree or the title and the text would describe different failures.
QString failureTitle(const QString& code) {
    return DiskFullCopy::title(code == OptimizeStore::runFailed ? optText("optimize.runFailed")
                                                                : optText("optimize.checkFailed"));
}

QString failureMessage(const QString& code) {
    return DiskFullCopy::message(code == OptimizeStore::runFailed
                                     ? optText("optimize.runFailedDetail")
                                     : optText("optimize.failedDetail"));
}

QString taskTitle(const Entry& e) {
    return OptimizeTaskText::title(e.id, e.title);
}
QString shortText(const Entry& e) {
    return composed(optTaskKey(e, ".short"), optQ(e.detail));
}
QString detailText(const Entry& e) {
    return composed(optTaskKey(e, ".detail"), optQ(e.detail));
}

// A result counts only while the task is among the run's ids; otherwise the line explains the
// preview, and where there is nothing to explain it falls back to the short description.
QString subtitle(const OptimizeStore& store, const Entry& e) {
    if (e.result && optInRun(store, e)) {
        // The reasons for a skip go from special to general, and the first match wins: a task with
        // `noSudo` set gets this text even when admin rights are unavailable as well. A skip that
        // fits none of the three gets the plain result text.
        if (*e.result == Outcome::skipped && e.noSudo)
            return AdminPrompt::unavailableText(true);
        if (*e.result == Outcome::skipped && e.needsAdmin() && !store.adminAvailable())
            return optText("optimize.result.adminSkipped");
        if (*e.result == Outcome::skipped && e.refusedAdmin)
            return optText("optimize.result.adminRefused");
        return composedText(QStringLiteral("optimize.result."), OptimizeStore::rawValue(*e.result));
    }
    const bool isProtected = store.protectedIds().count(e.id) > 0;
    // A task without a preview is treated as applied and so shows its short description.
    switch (e.preview.value_or(Outcome::applied)) {
        case Outcome::attention:
            return optText("optimize.reason.attention");
        case Outcome::skipped:
            // Protection is tested before the open programs, so a protected "sqlite_vacuum" is
            // reported as protected and does not ask the user to close anything.
            if (isProtected)
                return optText("optimize.reason.protected");
            return e.id == "sqlite_vacuum" ? optText("optimize.reason.appsOpen")
                                           : optText("optimize.reason.skipped");
        case Outcome::failed:
            return isProtected ? optText("optimize.reason.protected")
                               : optText("optimize.reason.failed");
        case Outcome::unavailable:
            return optText("optimize.reason.unavailable");
        case Outcome::applied:
        case Outcome::unchanged:
            break;
    }
    return shortText(e);
}

// The store's row state decides first: an outcome, waiting or running is shown as it is. Only a
// row in the pick state goes on to the preview and the check box.
ui::TaskStatus status(const OptimizeStore& store, const Entry& e) {
    const auto state = store.rowState(e);
    auto of = [](Outcome o) {
        switch (o) {
            case Outcome::applied:
                return ui::TaskStatus::done();
            case Outcome::unchanged:
                return ui::TaskStatus::fine();
            case Outcome::attention:
                return ui::TaskStatus::attention();
            case Outcome::skipped:
                return ui::TaskStatus::skipped();
            case Outcome::unavailable:
                return ui::TaskStatus::unavailable();
            case Outcome::failed:
                return ui::TaskStatus::failed();
        }
        return ui::TaskStatus::fine();
    };
    switch (state.kind) {
        case OptimizeStore::RowState::outcome:
            return of(state.shown);
        case OptimizeStore::RowState::waiting:
            return ui::TaskStatus::waiting();
        case OptimizeStore::RowState::running:
            return ui::TaskStatus::running();
        case OptimizeStore::RowState::pick:
            break;
    }
    // A preview of unchanged, skipped, unavailable or failed leaves nothing to choose, so its mark
    // takes the place of the box. Applied, attention and no preview at all go on to the box.
    if (e.preview && *e.preview != Outcome::applied && *e.preview != Outcome::attention)
        return of(*e.preview);
    // The tick shows the stored choice in any phase, while the last argument is true only for a
    // pickable task in the ready phase.
    return ui::TaskStatus::pick(
        store.checked().count(e.id) ? ui::CheckState::on : ui::CheckState::off,
        store.phase().kind == Phase::ready && store.isPickable(e));
}

std::vector<ui::CheckNode::Chip> chips(const OptimizeStore& store, const Entry& e) {
    std::vector<ui::CheckNode::Chip> out;
    // An empty preview equals neither value, so it is not picked here, although subtitle() treats
    // it as applied.
    const bool picked = e.preview == Outcome::applied || e.preview == Outcome::attention;
    if (store.protectedIds().count(e.id))
        out.push_back({optText("optimize.chip.never"), Kind::neutral, "hand.raised.fill"_sym});
    // The result is tested too, so the chip stays on a task that has run whatever its preview was.
    if (e.needsAdmin() && (picked || e.result))
        out.push_back({optText("optimize.chip.admin"),
                       store.adminAvailable() ? Kind::info : Kind::warning, "lock.fill"_sym});
    if (e.id == "sqlite_vacuum" && e.preview == Outcome::applied) {
        const auto open = store.openDatabaseApps();
        // Names only the first open program; the chip goes on to the next one once that has closed
        // and the store's list has changed.
        if (!open.empty())
            out.push_back({L::format(QStringLiteral("optimize.chip.close"), open.front()),
                           Kind::warning, std::nullopt});
    }
    // The "safe" chip needs an otherwise empty list, so it never stands beside a protection, admin
    // or close chip, and the `else` keeps it off tasks that only report. It also goes away once
    // the row is waiting, running or has an outcome.
    if (e.reportOnly())
        out.push_back({optText("optimize.chip.report"), Kind::info, std::nullopt});
    else if (out.empty() && e.preview == Outcome::applied &&
             store.rowState(e).kind == OptimizeStore::RowState::pick)
        out.push_back({optText("optimize.chip.safe"), Kind::success, std::nullopt});
    return out;
}

// The two notes do not exclude each other: a task that needs admin rights and only reports gets
// both, in this order.
QStringList notes(const OptimizeStore& store, const Entry& e) {
    QStringList out;
    if (e.needsAdmin())
        out << (store.adminAvailable() ? optText("optimize.note.admin")
                                       : optText("optimize.note.adminLater"));
    if (e.reportOnly())
        out << optText("optimize.note.report");
    return out;
}

// An unavailable task is dimmed in every phase, a protected one in every phase but done.
bool dimmed(const OptimizeStore& store, const Entry& e) {
    return e.preview == Outcome::unavailable ||
           (store.protectedIds().count(e.id) && store.phase().kind != Phase::done);
}

Meter memoryMeter(const OptimizeStore::SystemInfo& info) {
    // Written as Health writes the same reading.
    Meter m{L::format(QStringLiteral("optimize.memoryValue"), ui::SizeText::format(info.memoryUsed),
                      ui::SizeText::format(info.memoryTotal)),
            std::nullopt, ui::AppPalette::accentConfirm};
    // Without a known total the fraction stays none, which also avoids dividing by zero; 4 GB of
    // 16 GB gives 0.25.
    if (info.memoryTotal >= 1)
        m.fraction = double(info.memoryUsed) / double(info.memoryTotal);
    return m;
}

std::optional<Meter> diskMeter(const OptimizeStore::SystemInfo& info) {
    if (!info.disk || info.disk->total == 0)
        return std::nullopt;
    // Used of the size, as df prints them; the bar is df's share in use, root's reserve left out.
    const double fraction = info.disk->inUseShare();
    // Tested from the top down with inclusive limits: 0.9 is already danger, 0.75 already a
    // warning, and 0.74 still the normal colour.
    const ui::ColorPair tint = fraction >= 0.9    ? ui::AppPalette::accentDanger
                               : fraction >= 0.75 ? ui::AppPalette::accentWarning
                                                  : ui::AppPalette::accentConfirm;
    // Capped before the cast, because a larger count would turn negative.
    const auto bytes = [](std::uint64_t n) {
        return static_cast<qint64>(std::min<std::uint64_t>(n, INT64_MAX));
    };
    return Meter{L::format(QStringLiteral("optimize.ofValue"),
                           ui::SizeText::format(bytes(info.disk->used())),
                           ui::SizeText::format(bytes(info.disk->total))),
                 fraction, tint};
}

QString uptimeText(double seconds) {
    // Must come before the conversions below: casting NaN or infinity to an integer is undefined.
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("\u2014");
    // One unit, spelled out, the rest dropped: 3,599 s is "59 minutes", 86,399 s "23 hours".
    if (seconds >= 86400)
        return L::format(QStringLiteral("optimize.uptime.days %lld"),
                         qint64(std::floor(seconds / 86400)));
    if (seconds >= 3600)
        return L::format(QStringLiteral("optimize.uptime.hours %lld"),
                         qint64(std::floor(seconds / 3600)));
    // Less than a minute gives 0 minutes.
    return L::format(QStringLiteral("optimize.uptime.minutes %lld"),
                     qint64(std::floor(seconds / 60)));
}

QString diagnosisText(const OptimizeStore::Diagnosis& line) {
    return composed(QStringLiteral("optimize.diag.") + optQ(line.key), optQ(line.text));
}

// Minutes are rounded to the nearest: 89 stays in seconds, 90 gives (90 + 30) / 60 = 2, 149 still
// 2 and 150 gives 3. One minute is therefore never shown.
QString estimateText(int seconds) {
    if (seconds < 90)
        return L::format(QStringLiteral("optimize.aboutSeconds %lld"), qint64(seconds));
    return L::format(QStringLiteral("optimize.aboutMinutes %lld"), qint64((seconds + 30) / 60));
}

QString doneLine(const std::map<Outcome, int>& counts) {
    auto count = [&](Outcome o) {
        const auto it = counts.find(o);
        return it == counts.end() ? 0 : it->second;
    };
    // The applied count leads the line even at 0, so the line is never empty. The others appear
    // only above 0, and unavailable tasks are not mentioned: 3 applied, 1 skipped and 2
    // unavailable make two parts.
    QStringList parts{
        L::format(QStringLiteral("optimize.doneCount %lld"), qint64(count(Outcome::applied)))};
    for (Outcome o : {Outcome::unchanged, Outcome::attention, Outcome::skipped, Outcome::failed})
        if (count(o) > 0)
            parts << composedText(QStringLiteral("optimize.count."), OptimizeStore::rawValue(o))
                         .arg(count(o));
    return parts.join(QStringLiteral(" \u00b7 "));
}

Bar bottomBar(const OptimizeStore& store) {
    switch (store.phase().kind) {
        case Phase::idle:
        case Phase::checking:
            return Bar::checking;
        case Phase::ready:
            // The actions show as soon as either group has a task; with both empty there is
            // nothing to start, so the bar is left out.
            return store.tasks(OptimizeStore::Group::recommended).empty() &&
                           store.tasks(OptimizeStore::Group::attention).empty()
                       ? Bar::none
                       : Bar::actions;
        case Phase::running:
            return Bar::running;
        case Phase::done:
            return Bar::done;
        case Phase::failed:
            return Bar::none;
    }
    return Bar::none;
}

}  // namespace tovra::kit::OptimizeScreen
