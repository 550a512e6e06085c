/*
 * Shows the app updates screen and turns the user's presses into commands on UpdatesStore. The
 * store holds all the state: a command changes it, its changed() signal calls refresh(), and the
 * overrides below answer from the store's phase what to show. Static helpers turn the store into
 * plain rows and lines of text, which the build methods put into widgets. The results page is
 * built once by buildResults() and then refilled by updateResults(), while the header and footer
 * are remade only when a key of what they show differs. The widget pointers hold only for the page
 * now built, so forgetContent() has to clear them when that page goes.
 */
#include "app/kit/features/updates/UpdatesView.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLocale>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/uninstall/AppIconView.h"
#include "app/kit/features/updates/UpdatesLeftAlone.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/DiskFullNotice.h"
#include "app/kit/shell/RunNotices.h"
#include "app/ui/art/GlassShelf.h"
#include "app/ui/controls/FilterChips.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using ui::operator""_sym;

// The disk explorer's "show in the file manager" (FileManager1 over D-Bus, else xdg-open).
void showInFileManager(const QString& path);

namespace P = ui::AppPalette;
using UPhase = UpdatesStore::Phase::Kind;

namespace {

// The key is put together at run time, so a search for the whole key finds no use of it: prefix
// "updates.source." and word "brew" give "updates.source.brew". A new source, filter or skip
// reason needs a text under its prefix.
QString keyed(const QString& prefix, const QString& word) {
    return L::text(prefix + word);
}

// Only pick carries more than its kind: the tick, and whether it can change now.
ui::TaskStatus taskStatus(const UpdatesStore::Status& status) {
    switch (status.kind) {
        case UpdatesStore::Status::pick:
            return ui::TaskStatus::pick(status.on ? ui::CheckState::on : ui::CheckState::off,
                                        status.enabled);
        case UpdatesStore::Status::waiting:
            return ui::TaskStatus::waiting();
        case UpdatesStore::Status::running:
            return ui::TaskStatus::running();
        case UpdatesStore::Status::done:
            return ui::TaskStatus::done();
        case UpdatesStore::Status::skipped:
            return ui::TaskStatus::skipped();
        case UpdatesStore::Status::failed:
            return ui::TaskStatus::failed();
    }
    // Reached only by a value outside the enum. The switch has no default, so the compiler can
    // warn when a kind is added and not handled here.
    return ui::TaskStatus::waiting();
}

// An app may have no path, or may have gone from the disk since the check; both give an empty
// image. The disk is asked on each call, so once per row with a path whenever the rows are
// computed.
QImage iconAt(const std::optional<QString>& path) {
    if (!path || !QFileInfo::exists(*path))
        return {};
    return AppIconView::image(*path);
}

}  // namespace

// The base is built before store_ is set, so its arguments read the parameter `store`. The last of
// them tells the base whether the screen opens on a finished run.
UpdatesView::UpdatesView(UpdatesStore& store, std::function<void()> onHistory, QWidget* parent)
    : PlanListScreen({QStringLiteral("UpdatesView"),
                      text("nav.updater"),
                      {P::accentConfirm, P::accentInfo},
                      text("updates.checkAgain"),
                      text("updates.expiredDetail"),
                      store.phase().kind == UPhase::done},
                     parent),
      store_(store),
      onHistory_(std::move(onHistory)) {
    // The signal only tells of later changes, so the refresh that follows draws what the store
    // already holds. It runs in this body because calls made in the base's constructor would not
    // reach this class's overrides.
    connect(&store_, &UpdatesStore::changed, this, &UpdatesView::refresh);
    refresh();
}

UpdatesView::~UpdatesView() = default;

// A spontaneous show comes from the window system, such as a minimised window being restored. Only
// a show made by the app itself asks the store for a check, and the store decides whether one is
// due.
void UpdatesView::showEvent(QShowEvent* event) {
    PlanListScreen::showEvent(event);
    if (!event->spontaneous())
        store_.checkIfStale();
}

// ---- texts -----------------------------------------------------------------------------------

QString UpdatesView::checkingText(const UpdatesStore& store) {
    // Until the total is known, or when it is zero, the plain text stands in for a count such as
    // "0 of 0". With 3 done of 12 the text gets 3 and 12, in that order.
    const auto total = store.stageTotal();
    if (!total || *total < 1)
        return L::text(QStringLiteral("updates.checking"));
    return L::format(QStringLiteral("updates.checked"), store.stageDone(), *total);
}

// None before a check has set its time. When no apps were looked at, the text gives the time
// alone; otherwise it gives the number of apps, the time and a part for each source that had some.
std::optional<QString> UpdatesView::checkedText(const UpdatesStore& store) {
    if (!store.checkedAt())
        return std::nullopt;
    // The hour and minute as the language writes a short time (some write seconds there too).
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // Turns a format such as "HH:mm:ss" into "HH:mm"; one without seconds stays as it is.
    format.remove(QStringLiteral(":ss"));
    const QString time = QLocale().toString(store.checkedAt()->toLocalTime().time(), format);
    if (store.checkedApps() == 0)
        return L::format(QStringLiteral("updates.checkedNone"), time);
    QStringList parts;
    for (const UpdatesStore::Checked& c : store.checkedSources()) {
        // One key per source word, as the rows' source chips have.
        const QString key =
            QStringLiteral("updates.checkedFrom.") + c.source + QStringLiteral(" %lld");
        // A source with no apps is left out: brew with 12 and deb with 0 give only the brew part.
        if (c.apps > 0)
            parts << L::format(key, c.apps);
    }
    return L::format(QStringLiteral("updates.checkedSummary %lld"), store.checkedApps(), time,
                     parts.join(QStringLiteral(", ")));
}

// None has two causes that look the same on screen: the check did not look, or it looked and found
// nothing.
std::optional<QString> UpdatesView::systemText(const UpdatesStore& store) {
    if (!store.systemUpdates() || *store.systemUpdates() < 1)
        return std::nullopt;
    return L::format(QStringLiteral("updates.systemPackages %lld"), *store.systemUpdates());
}

// The note decides whether anything is shown; a minimum system version without a note shows
// nothing. For the version "14.2", a note that contains "14.2" is replaced by the screen's own
// text, and other notes pass through. An empty version must be ruled out first, because every
// string contains the empty one.
std::optional<QString> UpdatesView::requirement(const UpdatesStore::Update& u) {
    if (!u.note)
        return std::nullopt;
    // The system version a feed asks for goes through the screen's own words; any other reason
    // (an update that cannot be verified, a folder only an administrator may write) is shown as
    // the tool gives it.
    if (u.minimumOS && !u.minimumOS->isEmpty() && u.note->contains(*u.minimumOS))
        return L::format(QStringLiteral("updates.needsOS"), *u.minimumOS);
    return *u.note;
}

// Cleans the notes and cuts them to maxNotes UTF-16 units. row() and notesPressed() both use this
// answer to choose between text and link, so the control drawn and what a press does agree.
std::optional<QString> UpdatesView::shownNotes(const std::optional<QString>& releaseNotes) {
    std::optional<QString> text = UpdatesStore::notesText(releaseNotes);
    if (!text)
        return std::nullopt;
    QString out;
    // One more than the limit leaves room for the ellipsis.
    out.reserve(std::min(text->size(), maxNotes + 1));
    // The limit counts the characters kept, not those read, so dropped controls use up none of it.
    // The halves of a surrogate pair have a category of their own and pass the test below.
    for (const QChar c : *text) {
        if (out.size() >= maxNotes)
            break;
        // A feed's text is drawn as it is: controls (other than line feeds and tabs) would
        // show as boxes or reorder the line.
        if (c == u'\n' || c == u'\t' ||
            (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format))
            out += c;
    }
    // Text of exactly maxNotes units that all pass is complete and gets no ellipsis.
    if (out.size() >= maxNotes && text->size() > maxNotes) {
        // The cut can fall inside a surrogate pair. A high half left at the end is not a character
        // by itself, so it goes before the ellipsis is added.
        if (out.back().isHighSurrogate())
            out.chop(1);
        out += QChar(0x2026);
    }
    // Trimming serves only the test: notes made of nothing but white space count as none, while
    // other notes keep their spaces and line feeds.
    return out.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(out);
}

// Tells a web address from text that merely starts like one: "http proxy fixed" passes the first
// test but has no host, so it gives none. Strict parsing refuses characters that are not allowed
// in an address instead of correcting them.
std::optional<QUrl> UpdatesView::notesLink(const std::optional<QString>& releaseNotes) {
    if (!releaseNotes || !releaseNotes->startsWith(QLatin1String("http")))
        return std::nullopt;
    const QUrl url(releaseNotes->trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    return url;
}

// Gathers everything the list draws for one update. updateResults() compares these rows with those
// in the list, so anything new that a row should show has to be carried here, or a change in it
// would not reach the screen.
ui::UpdateListRow UpdatesView::row(const UpdatesStore& store, const UpdatesStore::Update& u) {
    ui::UpdateListRow r;
    r.id = u.id;
    r.name = u.name;
    r.from = u.current;
    r.to = u.available;
    // An outcome exists once the run has dealt with the row. If 2.1 was offered and 2.2 installed,
    // the row ends on 2.2; a skipped row keeps the offered version and gains the reason.
    if (const auto it = store.outcomes().find(u.id); it != store.outcomes().end()) {
        if (it->second.updated)
            r.to = it->second.version;  // what was installed
        else
            r.skipText = keyed(QStringLiteral("updates.skip."), it->second.reason);
    }
    const UpdatesStore::Status status = store.status(u);
    r.status = taskStatus(status);
    r.icon = iconAt(u.path);
    r.requirement = requirement(u);
    if (u.running) {
        r.runningLabel = L::text(QStringLiteral("updates.open"));
        r.runningDetail = L::text(QStringLiteral("updates.openDetail"));
    }
    if (u.needsAdmin)
        r.adminChip = L::text(QStringLiteral("updates.admin"));
    r.sourceChip = keyed(QStringLiteral("updates.source."), u.source);
    r.notes = shownNotes(u.releaseNotes);
    // Text wins over a link, and a link is looked for only when there is no text to show, so a row
    // never has both.
    if (r.notes) {
        r.notesControl = ui::UpdateListRow::Notes::inline_;
    } else if (const auto link = notesLink(u.releaseNotes)) {
        r.notesControl = ui::UpdateListRow::Notes::link;
        r.notesLink = link->toString();
    }
    // An id can be marked open while its notes have nothing to show; such a row stays closed. This
    // is set before the hint below, which depends on it.
    r.open = r.notes && store.openNotes().count(u.id) > 0;
    // The notes' keys, for those who cannot see the row's control.
    if (r.notesControl == ui::UpdateListRow::Notes::link)
        r.notesHint = L::text(QStringLiteral("updates.notesLinkKeys"));
    else if (r.notes)
        r.notesHint = L::text(r.open ? QStringLiteral("updates.notesOpenKeys")
                                     : QStringLiteral("updates.notesKeys"));
    // Follows only whether the tool offers the row. An app that is open is not dimmed for that,
    // since it may still be ticked.
    r.dimmed = !UpdatesStore::choosable(u);
    return r;
}

// Only the rows that pass the source filter, in the store's order; the header counts all of them.
std::vector<ui::UpdateListRow> UpdatesView::rows(const UpdatesStore& store) {
    std::vector<ui::UpdateListRow> out;
    for (const UpdatesStore::Update& u : store.visible())
        out.push_back(row(store, u));
    return out;
}

// An id that is no longer in the list does nothing.
void UpdatesView::notesPressed(const QString& id) {
    for (const auto& u : store_.updates()) {
        if (u.id != id)
            continue;
        // The same test as in row(): without text to unfold, the press is for the link, and a row
        // with neither ignores it.
        if (!shownNotes(u.releaseNotes)) {
            // Only the row's link control (or Right on its row) opens a page, and only a web
            // page.
            if (const auto url = notesLink(u.releaseNotes))
                QDesktopServices::openUrl(*url);
            return;
        }
        store_.flipNotes(id);
        return;
    }
}

// The menu is made afresh for each request, and is empty when the row has gone.
std::vector<ui::CheckNodeMenuAction> UpdatesView::rowMenu(const QString& id) {
    std::vector<ui::CheckNodeMenuAction> out;
    const auto& all = store_.updates();
    const auto it = std::find_if(all.begin(), all.end(), [&](const auto& u) { return u.id == id; });
    if (it == all.end())
        return out;
    // A copy, because the actions run later, when the user picks one. By then a new check may have
    // replaced the store's list, and a reference into it would dangle.
    const UpdatesStore::Update u = *it;
    // True ignores only the version now offered, so a later one can show up again; false in the
    // next action ignores the app's updates altogether.
    out.push_back(
        {text("updates.ignoreVersion"), "forward"_sym, [this, u] { store_.ignore(u, true); }});
    out.push_back(
        {text("updates.neverUpdate"), "nosign"_sym, [this, u] { store_.ignore(u, false); }});
    if (u.path)
        out.push_back(
            {text("projects.showInFinder"), "folder"_sym, [p = *u.path] { showInFileManager(p); }});
    // Copying starts from the row as it is drawn, so copied notes are the cleaned and shortened
    // ones, and the label follows the row's control.
    const ui::UpdateListRow shown = row(store_, u);
    if (const auto notes = ui::UpdateList::notesToCopy(shown))
        out.push_back(
            {text(shown.notesControl == ui::UpdateListRow::Notes::link ? "updates.copyNotesLink"
                                                                       : "updates.copyNotes"),
             "doc.on.doc"_sym, [t = *notes] { ui::UpdateList::copyToClipboard(t); }});
    return out;
}

// ---- the store as the frame reads it -------------------------------------------------------

bool UpdatesView::isDone() const {
    return store_.phase().kind == UPhase::done;
}
bool UpdatesView::isBusy() const {
    return store_.phase().kind == UPhase::checking || store_.phase().kind == UPhase::updating;
}
bool UpdatesView::doneIsClean() const {
    // The summary stays until the user dismisses it: it names what was installed.
    return false;
}
// Rows that were skipped do not count, so a run that skipped them all says that nothing was
// updated.
QString UpdatesView::doneLine() const {
    return store_.updatedCount() > 0 ? L::format(QStringLiteral("updates.updatedApps %lld"),
                                                 qint64(store_.updatedCount()))
                                     : text("updates.nothingUpdated");
}
void UpdatesView::dismissDone() {
    store_.dismissDone();
}
// Once the results have expired the pill goes, and a list that has rows turns to the stale content
// instead. The header's key includes this answer, so the pill comes and goes with it.
bool UpdatesView::showsRescan() const {
    return store_.phase().kind == UPhase::results && !store_.isExpired();
}
void UpdatesView::scan() {
    store_.check();
}
void UpdatesView::stop() {
    store_.stop();
}
std::optional<double> UpdatesView::resultsAge() const {
    return store_.resultsAge();
}
// Phases that share a number count as one page: idle with checking, and results with updating.
// content() pairs them in the same way.
int UpdatesView::phaseKey() const {
    switch (store_.phase().kind) {
        case UPhase::idle:
        case UPhase::checking:
            return 0;
        case UPhase::results:
        case UPhase::updating:
            return 1;
        case UPhase::done:
            return 2;
        case UPhase::failed:
            return 3;
    }
    return 0;
}
ListContent UpdatesView::content() const {
    switch (store_.phase().kind) {
        case UPhase::idle:
        case UPhase::checking:
            return ListContent::scanning;
        case UPhase::results:
            // Tested before expiry, so a check that found nothing stays on the empty page however
            // old it is.
            if (store_.updates().empty())
                return ListContent::empty;
            return store_.isExpired() ? ListContent::stale : ListContent::results;
        // Expiry is not asked here: results that grow old during a run must not replace the list
        // whose progress is being shown.
        case UPhase::updating:
            return store_.updates().empty() ? ListContent::empty : ListContent::results;
        case UPhase::done:
            return ListContent::done;
        case UPhase::failed:
            return ListContent::failed;
    }
    return ListContent::scanning;
}
QString UpdatesView::failureCode() const {
    return store_.phase().failure;
}
QString UpdatesView::scanLabel() const {
    return checkingText(store_);
}
void UpdatesView::confirmed() {
    store_.update();
}

PlanListScreen::Intro UpdatesView::intro() const {
    return {"arrow.triangle.2.circlepath"_sym, text("nav.updater"), text("updates.intro")};
}

// The message is one or two lines: what was checked and when, or a general text if there is no
// time yet, then the system packages if there are any.
PlanListScreen::Empty UpdatesView::empty() {
    // Only what was checked is known to be current: the message says what that was.
    QStringList message;
    message << checkedText(store_).value_or(text("updates.emptyMessage"));
    if (const auto system = systemText(store_))
        message << *system;
    return {text("updates.emptyTitle"), message.join(u'\n'), text("updates.checkAgain"),
            [this] { store_.check(); }};
}

PlanListScreen::Failure UpdatesView::failure() const {
    const QString& word = store_.phase().failure;
    // Expired results are told by the flag and the engine's reason, if it gave one; title and
    // message stay empty.
    if (word == QLatin1String("expired"))
        return {true, {}, {}, store_.refusal()};
    // Any word other than "expired" and "check" is told as a failed update.
    const QString title =
        word == QLatin1String("check") ? text("updates.checkFailed") : text("updates.updateFailed");
    return {false, DiskFullCopy::title(title, EngineDiskSpace::shared()),
            DiskFullCopy::message(text("updates.failedDetail"), EngineDiskSpace::shared())};
}

// ---- header ----------------------------------------------------------------------------------

void UpdatesView::rebuildHeader() {
    const bool done = isDone();
    std::optional<QString> subtitle;
    switch (store_.phase().kind) {
        case UPhase::idle:
        case UPhase::checking:
            subtitle = text("updates.intro");
            break;
        case UPhase::results:
        case UPhase::updating:
            // With no updates there is no count in the header; the empty page says it.
            if (!store_.updates().empty())
                subtitle = L::format(QStringLiteral("updates.found %lld"),
                                     qint64(store_.updates().size()));
            break;
        case UPhase::done:
        case UPhase::failed:
            break;
    }
    // The key must hold everything the header shows, or a change would be missed. Results with the
    // pill start with "01", then comes the subtitle. The control character stands for no subtitle,
    // which keeps that apart from an empty one.
    if (!takeHeaderKey(QString::number(done) + QString::number(showsRescan()) +
                       subtitle.value_or(QStringLiteral("\x01"))))
        return;
    // The finished run's page has its own headline, so the header is taken away.
    if (done) {
        showHeader(nullptr);
        return;
    }
    QList<QWidget*> actions;
    if (showsRescan())
        actions << rescanPill();
    showHeader(new ui::StageHeader(text("nav.updater"), subtitle, actions));
}

// ---- content ---------------------------------------------------------------------------------

void UpdatesView::forgetContent() {
    // Nothing is deleted here. With list_ null, updateResults() does nothing until the results
    // page is built again, and the cleared key makes it build new chips then.
    list_ = nullptr;
    chips_ = nullptr;
    chipsSlot_ = nullptr;
    chipsKey_.clear();
    panel_ = nullptr;
    checked_ = nullptr;
}

// Lays out the fixed parts, with the chips' slot and the line under the list still blank, and
// leaves filling them to updateResults(). The block has no parent yet; the caller places it.
QWidget* UpdatesView::buildResults() {
    auto* block = new QWidget;
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(12);
    chipsSlot_ = slot();
    v->addWidget(chipsSlot_, 0, Qt::AlignLeft);

    ui::UpdateList::Actions actions;
    actions.toggle = [this](const QString& id) { store_.toggle(id); };
    actions.notes = [this](const QString& id) { notesPressed(id); };
    actions.menu = [this](const QString& id) { return rowMenu(id); };
    list_ = new ui::UpdateList(rows(store_), text("updates.more"), text("updates.less"),
                               std::move(actions));
    list_->setAccessibleName(text("nav.updater"));
    // A short list sits in a panel of its own height; a long one scrolls inside the panel.
    panel_ = new ui::SurfaceBox(ui::Surface::glassy(20));
    auto* inset = new QVBoxLayout(panel_);
    inset->setContentsMargins(8, 8, 8, 8);
    inset->addWidget(list_);
    // Maximum makes the size hint the upper limit: the panel can shrink when space is short but
    // does not grow past its rows.
    panel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    v->addWidget(panel_, 1);
    // Under the list, what the check looked at: the rows are all it found, not all there is.
    checked_ = new ui::AppLabel(QString(), ui::AppFont::caption(), P::textSecondary);
    checked_->setWordWrap(true);
    v->addWidget(checked_);
    // Takes the space left over below a short list, which keeps the panel at the top.
    v->addStretch(0);
    // Comes last because it uses the list, the panel, the chips' slot and the line, which must all
    // be set by now.
    updateResults();
    return block;
}

// Can be called while another page is up; without a list there is nothing to refill.
void UpdatesView::updateResults() {
    if (!list_)
        return;
    // The list is given rows only when something in them differs, so changes elsewhere in the
    // store leave it alone.
    if (auto next = rows(store_); next != list_->rows()) {
        list_->setRows(std::move(next));
        // The panel's height follows its rows, so the layout has to ask for its size again.
        panel_->updateGeometry();
    }
    const bool updating = store_.phase().kind == UPhase::updating;
    // The chips count every row on each change, and list only the sources that have rows.
    QString key;
    // With 4 brew and 3 deb rows the key looks like "all:7 brew:4 deb:3 ". The chosen filter is
    // not part of it, so choosing a chip moves the selection below and does not rebuild the chips.
    for (UpdatesStore::Filter f : store_.filters())
        key += UpdatesStore::rawValue(f) + u':' + QString::number(store_.countOf(f)) + u' ';
    if (key != chipsKey_ || !chips_) {
        chipsKey_ = key;
        std::vector<ui::FilterChips::Option> options;
        for (UpdatesStore::Filter f : store_.filters())
            options.push_back({QVariant(UpdatesStore::rawValue(f)),
                               keyed(QStringLiteral("updates.filter."), UpdatesStore::rawValue(f)),
                               store_.countOf(f)});
        chips_ = new ui::FilterChips(std::move(options),
                                     QVariant(UpdatesStore::rawValue(store_.filter())));
        chips_->setAccessibleName(text("updates.filterName"));
        connect(chips_, &ui::FilterChips::selectionWritten, this, [this](const QVariant& id) {
            // A word that names no filter is ignored.
            if (const auto f = UpdatesStore::filterFrom(id.toString()))
                store_.setFilter(*f);
        });
        replaceIn(chipsSlot_, chips_);
    }
    // Two chips, all and a single source, would show the same rows, so the choice appears only
    // from three on.
    chipsSlot_->setVisible(store_.filters().size() >= 3);
    // The filter cannot be changed while an update runs; the chips stay visible with their counts.
    chips_->setEnabled(!updating);
    // Set on every pass, since chips that were kept still show the selection from before.
    chips_->setSelection(QVariant(UpdatesStore::rawValue(store_.filter())));
    QStringList said;
    if (const auto checked = checkedText(store_))
        said << *checked;
    if (const auto system = systemText(store_))
        said << *system;
    const QString line = said.join(u' ');
    if (checked_->text() != line) {
        checked_->setText(line);
        checked_->setAccessibleName(line);
    }
    checked_->setVisible(!line.isEmpty());
}

// Builds the summary of a finished run from the store's outcomes: apps updated, apps left alone
// with the reasons, and why the run stopped if it did.
QWidget* UpdatesView::buildDone() {
    // One line per app left alone, in the list's order, each with its reason.
    std::vector<UpdatesLeftAlone::Line> left;
    for (const auto& l : store_.leftAlone())
        left.push_back({iconAt(l.update.path), l.update.name,
                        keyed(QStringLiteral("updates.skip."), l.reason)});
    // What was done, then why the run stopped, in the words every screen uses.
    std::optional<QString> stopped;
    // Only an interrupted run has this line. If 3 of 5 chosen apps were updated before it stopped,
    // the text gets 3 and 5, then the reason.
    if (store_.interruption())
        stopped =
            stoppedPartwayText(L::format(QStringLiteral("updates.stoppedPartway"),
                                         store_.updatedCount(), qint64(store_.chosen().size())),
                               *store_.interruption());
    QList<QWidget*> actions;
    // Without a handler the button would do nothing, so it is not made.
    if (onHistory_) {
        auto* history =
            new ui::SecondaryButton(text("history.view"), ui::ButtonSize::large, onHistory_);
        history->setAccessibleName(text("history.view"));
        actions << history;
    }
    // The updated apps stand on the shelf in the list's order, each with the version installed;
    // the shelf shows the first five and counts the rest.
    std::vector<ui::ShelfItem> updated;
    // Goes through all updates, not only the visible ones, so a source filter left on does not
    // hide an app that was updated.
    for (const auto& u : store_.updates())
        if (const auto it = store_.outcomes().find(u.id);
            it != store_.outcomes().end() && it->second.updated)
            updated.push_back(
                {u.id, AppIconView::image(u.path.value_or(QString())), u.name, it->second.version});
    QWidget* shelf = updated.empty() ? nullptr : new ui::GlassShelf(std::move(updated), 5);
    return doneSummary(
        {.top = shelf,
         .topAlignment = Qt::AlignHCenter,
         .stoppedLine = stopped,
         .leftPanel = left.empty()
                          ? nullptr
                          : new UpdatesLeftAlone(L::format(QStringLiteral("updates.leftAlone %lld"),
                                                           qint64(left.size())),
                                                 left),
         .actions = actions,
         .headline = doneLine()});
}

// ---- footer ----------------------------------------------------------------------------------

void UpdatesView::rebuildFooter() {
    // The footer has fewer states than the store has phases. None covers idle, done and failed,
    // and also results that are empty or expired, where there is nothing to update.
    enum Kind { none, checking, results, updating };
    Kind kind = none;
    switch (store_.phase().kind) {
        case UPhase::checking:
            kind = checking;
            break;
        case UPhase::results:
            kind = !store_.updates().empty() && !store_.isExpired() ? results : none;
            break;
        case UPhase::updating:
            kind = updating;
            break;
        default:
            break;
    }
    const qint64 chosen = qint64(store_.chosen().size());
    QString runLabel;
    double progress = 0;
    if (kind == updating) {
        runLabel = text("updates.updatingStart");
        // Between apps there may be no current id, and then the starting text stays.
        for (const auto& u : store_.updates())
            if (store_.currentId() == u.id) {
                runLabel = L::format(QStringLiteral("updates.updating"), u.name);
                break;
            }
        // Skipped rows count as dealt with too: 2 outcomes of 5 chosen give 0.4. The lower bound
        // of 1 prevents a division by zero when nothing is chosen.
        progress = double(store_.outcomes().size()) / double(std::max<qint64>(chosen, 1));
    }
    // Holds what can change while the footer's kind stays the same. For results, 3 chosen rows
    // that can be updated give "31".
    QString details;
    if (kind == results)
        details = QString::number(chosen) + QString::number(store_.canUpdate());
    else if (kind == updating)
        details = runLabel + QString::number(progress);
    else if (kind == checking)
        details = checkingText(store_);
    // The store's own phase and failure word go in as well, so phases that all map to none are
    // still told apart.
    if (!takeFooter(
            barPhase(int(kind), QString::number(int(store_.phase().kind)) + store_.phase().failure),
            details))
        return;
    switch (kind) {
        case none:
            clearFooter();
            break;
        case checking:
            showScanningFooter(checkingText(store_));
            break;
        case results: {
            const QString title = L::format(QStringLiteral("updates.updateApps %lld"), chosen);
            // The count is in the title and in the details above, so each change in the number of
            // ticked rows makes a new button.
            auto* button = new ui::ConfirmButton(title, false, ui::ButtonSize::large,
                                                 [this] { store_.update(); });
            button->setAccessibleName(title);
            // A disabled button does not answer its shortcut either, so Return cannot start an
            // update that the store would not allow.
            button->setEnabled(store_.canUpdate());
            button->setShortcut(QKeySequence(Qt::Key_Return));
            showResultsFooter(L::format(QStringLiteral("updates.count %lld"), chosen), {},
                              {button});
            break;
        }
        case updating:
            showRunningFooter(runLabel, progress);
            break;
    }
}

}  // namespace tovra::kit
