/*
 * Draws the Settings screen from two shared sources: the route, which holds the selected pane, and
 * the settings store, whose changed signal reports loads, edits and errors. A click in the sidebar
 * writes to the route. The route's signal then brings SettingsDetail to swap the pane, while a
 * store change makes it check the pane's loading or failure state and the bottom bar again. Small
 * functions without widgets make those decisions from the phase and a few flags, and the widgets
 * follow them. Panes built on SettingsPaneBase listen to the store themselves and replace their
 * content, carrying scroll position and focus across.
 */
#include "app/kit/features/settings/SettingsView.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/kit/features/settings/SettingsPanes.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/BrandHead.h"
#include "app/kit/shell/TovraRoute.h"
#include "app/ui/controls/AppSwitch.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/LoadingView.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/AppShell.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/settings/SettingsPane.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using ui::operator""_sym;

bool isEngineBacked(SettingsPaneID pane) {
    return pane == SettingsPaneID::protection || pane == SettingsPaneID::scanFolders ||
           pane == SettingsPaneID::advanced;
}

// The phase counts only for the engine-backed panes: in the failed phase the advanced pane gives
// failed, while general still gives pane. Idle counts as loading because SettingsDetail starts the
// load when it is shown, so a user sees the spinner and not an empty pane.
PaneContent paneContent(SettingsPaneID pane, SettingsStore::Phase phase) {
    if (!isEngineBacked(pane))
        return PaneContent::pane;
    switch (phase) {
        case SettingsStore::Phase::idle:
        case SettingsStore::Phase::loading:
            return PaneContent::loading;
        case SettingsStore::Phase::loaded:
            return PaneContent::pane;
        case SettingsStore::Phase::failed:
            break;
    }
    return PaneContent::failed;
}

// The order of the tests is the priority: busy with an unsaved change gives saving, and the
// unsaved message appears once busy ends. An error outside the loaded phase gives no bar, since in
// the failed phase the card built by makePane() carries that text.
SettingsFooter settingsFooter(bool busy, bool unsaved, bool hasError, SettingsStore::Phase phase) {
    if (busy)
        return SettingsFooter::saving;
    if (unsaved)
        return SettingsFooter::unsaved;
    if (hasError && phase == SettingsStore::Phase::loaded)
        return SettingsFooter::error;
    return SettingsFooter::none;
}

// Runs the same decision as the bar itself, so a text is present exactly when the bar is unsaved
// or error: those two results need the matching optional to be set. refreshFrame() relies on this
// when it dereferences the message.
std::optional<QString> settingsFooterMessage(const SettingsStore& store) {
    switch (settingsFooter(store.busy(), store.preferenceFailure().has_value(),
                           store.errorMessage().has_value(), store.phase())) {
        case SettingsFooter::unsaved:
            return store.preferenceFailure();
        case SettingsFooter::error:
            return store.errorMessage();
        case SettingsFooter::none:
        case SettingsFooter::saving:
            break;
    }
    return std::nullopt;
}

// The order of groups and panes here is their order in the sidebar. The list is made on the first
// call and lives until the program ends, so the reference stays valid. It holds title keys and not
// texts; settingsSidebar() looks the texts up when it runs.
const QList<PaneGroup>& settingsSections() {
    using P = SettingsPaneID;
    static const QList<PaneGroup> groups = {
        {QStringLiteral("app"), QString(), {P::general, P::permissions, P::commandLine}},
        {QStringLiteral("engine"),
         QStringLiteral("settings.group.engine"),
         {P::protection, P::scanFolders, P::advanced}},
        {QStringLiteral("tovra"), QStringLiteral("settings.group.tovra"), {P::about}},
    };
    return groups;
}

// The key is joined at run time, so a change to a pane's raw value needs the same change in the
// translation keys.
QString paneTitleKey(SettingsPaneID pane) {
    return QStringLiteral("settings.pane.") + SettingsPanes::rawValue(pane);
}

QString paneSymbol(SettingsPaneID pane) {
    switch (pane) {
        case SettingsPaneID::general:
            return "gearshape"_sym;
        case SettingsPaneID::protection:
            return "lock.shield"_sym;
        case SettingsPaneID::scanFolders:
            return "folder.badge.gearshape"_sym;
        case SettingsPaneID::permissions:
            return "hand.raised"_sym;
        case SettingsPaneID::commandLine:
            return "terminal"_sym;
        case SettingsPaneID::advanced:
            return "slider.horizontal.3"_sym;
        // No group in settingsSections() lists this pane, so the sidebar does not ask for its
        // symbol.
        case SettingsPaneID::updates:
            return QString();
        case SettingsPaneID::about:
            break;
    }
    return "info.circle"_sym;
}

// ---- the file chooser

namespace {

// One function object shared by setPathPicker(), which writes it, and pickPaths(), which reads it.
// While it is empty, Qt's dialog is used.
PathPicker& pickerOverride() {
    static PathPicker picker;
    return picker;
}

// Qt's dialog in "existing files" mode steps into a folder on Open; here a folder named in the
// field, or selected, is itself a choice. Its "folder" mode takes one folder only, so several
// folders are chosen in the files mode with only folders listed, and a file named in the field
// is no choice there.
class MixedFileDialog : public QFileDialog {
  public:
    MixedFileDialog(QWidget* parent, bool foldersOnly)
        : QFileDialog(parent), foldersOnly_(foldersOnly) {}
    // With files allowed, one folder in the selection is enough to finish: a folder plus a file is
    // accepted as it stands. With folders only, each path must be a folder, so the same selection
    // is refused. QDialog::accept() is called directly because QFileDialog's own version would
    // step into the folder. Plain files and names that do not exist still go through QFileDialog's
    // checks.
    void accept() override {
        const QStringList chosen = selectedFiles();
        // The test for an empty list is needed because all_of is true for an empty range.
        const bool allExist =
            !chosen.isEmpty() && std::all_of(chosen.begin(), chosen.end(),
                                             [](const QString& p) { return QFileInfo::exists(p); });
        const auto isDir = [](const QString& p) { return QFileInfo(p).isDir(); };
        if (allExist && (foldersOnly_ ? std::all_of(chosen.begin(), chosen.end(), isDir)
                                      : std::any_of(chosen.begin(), chosen.end(), isDir))) {
            QDialog::accept();
            return;
        }
        // Something chosen exists but is not a folder: returning without accepting keeps the
        // dialog open for another choice.
        if (foldersOnly_ && allExist)
            return;
        QFileDialog::accept();
    }

  private:
    bool foldersOnly_;
};

}  // namespace

// An empty function brings Qt's dialog back.
void setPathPicker(PathPicker picker) {
    pickerOverride() = std::move(picker);
}

// Blocks in the dialog's own event loop until it closes, so timers and store signals can still run
// meanwhile. An installed picker gets the arguments unchanged and its result is returned as it is,
// without the path cleaning below.
QStringList pickPaths(QWidget* parent, bool folders, bool files, const QString& prompt) {
    if (pickerOverride())
        return pickerOverride()(parent, folders, files, prompt);
    const bool foldersOnly = folders && !files;
    MixedFileDialog dialog(parent, foldersOnly);
    // The platform's own chooser decides for itself what Open does with a folder, so the rules in
    // MixedFileDialog::accept() need Qt's widget dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowTitle(prompt);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // Without the flag for files, the folders-only list shows directories and drives alone. Hidden
    // entries are listed in both modes, and the "." and ".." entries in neither.
    dialog.setFilter(foldersOnly
                         ? QDir::AllDirs | QDir::Drives | QDir::Hidden | QDir::NoDotAndDotDot
                         : QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    dialog.setDirectory(QDir::homePath());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // cleanPath() works on the text alone: "/a/b/../c" becomes "/a/c" and a trailing slash goes,
    // so one folder does not come back in two spellings. Symbolic links are not resolved.
    QStringList chosen;
    for (const QString& path : dialog.selectedFiles())
        chosen.append(QDir::cleanPath(path));
    return chosen;
}

// ---- panes that rebuild

SettingsPaneBase::SettingsPaneBase(SettingsStore* store, QWidget* parent)
    : QWidget(parent), store_(store) {
    // Nothing is built here: build() is pure virtual and the derived pane does not exist yet while
    // this constructor runs. The first showEvent() does it.
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // Without a store the pane is built on its first show and again only when a rebuild is asked
    // for directly.
    if (store_ != nullptr)
        connect(store_, &SettingsStore::changed, this, &SettingsPaneBase::scheduleRebuild);
}

// Showing the pane again keeps its content. A store change that came before the first show may
// already have built it, and then nothing is done here either.
void SettingsPaneBase::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!built_)
        rebuildNow();
}

// Three changes before control returns to the event loop set the flag once and give one rebuild.
// The timer is tied to this pane, so a pane destroyed in the meantime is not rebuilt.
void SettingsPaneBase::scheduleRebuild() {
    if (scheduled_)
        return;
    scheduled_ = true;
    // Bursts of store changes make one rebuild; never inside the click that caused it.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a store change raised while build() runs schedules
        // another one and is not lost.
        scheduled_ = false;
        rebuildNow();
    });
}

// The order matters: scroll position and focus are read from the old content, the new content is
// built and shown, the focus moves, and only then does the old content go. For a moment both are
// in the column.
void SettingsPaneBase::rebuildNow() {
    built_ = true;
    int scroll = 0;
    QString focused;
    const QPointer<QWidget> old = content_;
    if (old != nullptr) {
        if (auto* area = old->findChild<QScrollArea*>())
            scroll = area->verticalScrollBar()->value();
        // There are two sources for the name: when the pane itself has the focus, it is holding it
        // for a disabled control and heldFocus_ knows which; otherwise it is the focused control
        // inside the old content. Focus elsewhere in the window leaves the name empty, so a
        // rebuild does not pull the keyboard away. A control without an accessible name cannot be
        // found again.
        if (QWidget* f = QApplication::focusWidget(); f == this)
            focused = heldFocus_;
        else if (f != nullptr && old->isAncestorOf(f))
            focused = f->accessibleName();
    }
    // Cleared after it was read above; it is set again below only if the control is still
    // disabled.
    heldFocus_.clear();
    content_ = build();
    column_->addWidget(content_);
    // A scroll bar clamps its value to its range, and before the layout has run that range does
    // not fit the new content, so an offset of 300 could be cut to 0. If the new content is
    // shorter than the old, the same clamping leaves the view at its end.
    if (auto* area = content_->findChild<QScrollArea*>()) {
        // The new content lays out first; then the old position is taken back.
        QTimer::singleShot(0, area,
                           [area, scroll] { area->verticalScrollBar()->setValue(scroll); });
    }
    // The keyboard moves to the new content before the old goes: hiding the old one with the
    // focus inside would hand it to the next control of the window (the sidebar's).
    // On screen at once, so that what the new content animates moves from its first frame.
    content_->show();
    if (!focused.isEmpty()) {
        for (QWidget* w : content_->findChildren<QWidget*>()) {
            // The first match wins, so two focusable controls with one name in a pane would be
            // confused. The policy test passes over labels and other widgets that carry the name
            // but take no keyboard focus.
            if (w->accessibleName() == focused && w->focusPolicy() != Qt::NoFocus) {
                if (w->isEnabled()) {
                    w->setFocus(Qt::OtherFocusReason);
                } else {
                    // For example, a switch is toggled and its save starts: the rebuild finds it
                    // disabled, remembers its name and gives the focus to the pane. When the save
                    // ends, the next rebuild takes the name from heldFocus_, finds the switch
                    // enabled and focuses it.
                    heldFocus_ = focused;
                    setFocus(Qt::OtherFocusReason);
                }
                break;
            }
        }
    }
    if (old != nullptr) {
        // Hidden at once so that it takes no room beside the new content, but deleted later,
        // because a handler of one of its controls may still be running.
        old->hide();
        old->deleteLater();
    }
}

// Needs a store, unlike the constructor, and the row keeps a plain pointer to it, so the store
// must outlive the row. The pending value wins over the stored one: with false stored and true
// being saved, the switch shows on. Whether it is enabled is decided once here, so it is the
// rebuild after a store change that enables it again.
QWidget* SettingsPaneBase::asyncToggle(const QString& title, const std::optional<QString>& subtitle,
                                       const std::optional<QString>& symbol, ui::ColorPair tint,
                                       const QString& key, std::function<bool()> read,
                                       std::function<void(bool)> write) {
    SettingsStore* s = store_;
    auto* row = new ui::SettingsToggleRow(
        title, subtitle, symbol, tint,
        ui::ValueBinding<bool>{[s, key, read] { return s->pendingToggle(key).value_or(read()); },
                               [write](const bool& on) { write(on); }});
    // The switch waits while its edit is saved.
    row->switchControl()->setEnabled(!s->isPending(key));
    return row;
}

// ---- the screen

namespace {

// The bottom bar's message: the warning symbol and the whole text, wrapped over as many lines
// as it takes, so that the cause at its end is never cut off.
QWidget* messageBar(const QString& text, QWidget* action) {
    // Made without a parent: the caller must put it into a layout. The symbol, the text and the
    // action become its children through the row, so deleting the bar deletes them too.
    auto* bar = new ui::SurfaceBox(
        ui::Surface::glassy(16).outlined(ui::AppPalette::white.opacity(0.12), 1));
    bar->setObjectName(QStringLiteral("settings.footer"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 10, 10);
    row->setSpacing(10);
    auto* symbol = new ui::SymbolView("exclamationmark.triangle.fill"_sym, 13,
                                      ui::AppPalette::accentWarningDeep);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* message = new ui::AppLabel(text, ui::AppFont::body(), ui::AppPalette::accentWarningDeep);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The stretch gives the text all the width the symbol and the action leave, which is what it
    // wraps to.
    row->addWidget(message, 1);
    if (action != nullptr)
        row->addWidget(action, 0, Qt::AlignVCenter);
    bar->setAccessibleName(text);
    return bar;
}

}  // namespace

SettingsDetail::SettingsDetail(SettingsStore* store, std::function<void()> onShowWelcome,
                               QString engineDirectory, QWidget* parent)
    : QWidget(parent),
      store_(store),
      onShowWelcome_(std::move(onShowWelcome)),
      engineDirectory_(std::move(engineDirectory)),
      backdrop_(new ui::AuroraBackdrop({ui::AppPalette::accentInfo}, 0, this)) {
    setObjectName(QStringLiteral("SettingsDetail"));
    // The backdrop is in no layout: it is put behind the other children here and resizeEvent()
    // keeps it as large as the widget.
    backdrop_->lower();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(8);
    // Pane and bar each get a host of their own, so one can be replaced without moving the other.
    // The stretch gives the pane all the height the bar does not take.
    auto* detailArea = new QWidget();
    detail_ = new QVBoxLayout(detailArea);
    detail_->setContentsMargins(0, 0, 0, 0);
    detail_->setSpacing(8);
    auto* footerHost = new QWidget();
    footerSlot_ = new QVBoxLayout(footerHost);
    footerSlot_->setContentsMargins(24, 0, 24, 0);
    column->addWidget(detailArea, 1);
    column->addWidget(footerHost);
    connect(&TovraRoute::shared(), &TovraRoute::settingsPaneChanged, this,
            &SettingsDetail::showPane);
    connect(store_, &SettingsStore::changed, this, &SettingsDetail::refreshFrame);
    // Must come last: it adds widgets to detail_ and footerSlot_, which are set above.
    showPane();
}

// Loads from the idle phase alone. Coming back to the screen after a failure does not try again by
// itself; the button on the failure card does.
void SettingsDetail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (store_->phase() == SettingsStore::Phase::idle)
        store_->load();
}

void SettingsDetail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    backdrop_->setGeometry(rect());
}

// The shown content is forgotten so that refreshFrame() makes a new pane even when its kind stays
// the same: general and about both give PaneContent::pane, and a comparison of kinds alone would
// keep the old one.
void SettingsDetail::showPane() {
    shown_ = TovraRoute::shared().settingsPane();
    shownContent_.reset();
    refreshFrame();
}

// The result has no parent until refreshFrame() adds it to the layout. Loading and failure frames
// stand in for the real pane, which is made only when its content can be shown.
QWidget* SettingsDetail::makePane(SettingsPaneID pane) {
    switch (paneContent(pane, store_->phase())) {
        case PaneContent::loading: {
            auto* frame = new QWidget();
            auto* grid = new QGridLayout(frame);
            // The bottom margin of 80 lifts the centred spinner 40 above the true middle.
            grid->setContentsMargins(0, 0, 0, 80);
            grid->addWidget(new ui::LoadingView(L::text(QStringLiteral("settings.loading")),
                                                ui::LoadingView::Size::regular),
                            0, 0, Qt::AlignCenter);
            return frame;
        }
        case PaneContent::failed: {
            auto* frame = new QWidget();
            auto* grid = new QGridLayout(frame);
            auto* card = new ui::StateCard(
                ui::StateCard::Kind::error, L::text(QStringLiteral("settings.failed")),
                store_->errorMessage().value_or(L::text(QStringLiteral("settings.failedDetail"))),
                {ui::StateCard::Action(L::text(QStringLiteral("history.tryAgain")), true,
                                       [s = store_] { s->load(); })});
            card->setMaximumWidth(460);
            grid->addWidget(card, 0, 0, Qt::AlignCenter);
            return frame;
        }
        case PaneContent::pane:
            break;
    }
    return makeSettingsPane(pane, store_, onShowWelcome_, engineDirectory_);
}

// Runs on each store change, so it replaces only what differs. When loading turns to loaded, the
// advanced pane's spinner gives way to the real pane, while general stays as it is and updates
// itself if it is a rebuilding pane.
void SettingsDetail::refreshFrame() {
    const PaneContent content = paneContent(shown_, store_->phase());
    if (shownContent_ != content || pane_ == nullptr) {
        if (pane_ != nullptr) {
            pane_->hide();
            // Deleted later because this may run from the failure card's own button, whose load()
            // changes the store.
            pane_->deleteLater();
        }
        pane_ = makePane(shown_);
        pane_->setObjectName(QStringLiteral("settings.pane.") + SettingsPanes::rawValue(shown_));
        detail_->addWidget(pane_);
        shownContent_ = content;
    }

    const SettingsFooter footer =
        settingsFooter(store_->busy(), store_->preferenceFailure().has_value(),
                       store_->errorMessage().has_value(), store_->phase());
    const std::optional<QString> message = settingsFooterMessage(*store_);
    // Before the first bar shownFooter_ is empty, which equals no state, so the first call passes.
    // Later an unchanged bar is left alone, so text selected in it stays selected.
    if (shownFooter_ == footer && shownMessage_ == message)
        return;
    shownFooter_ = footer;
    shownMessage_ = message;
    if (footer_ != nullptr) {
        footer_->hide();
        footer_->deleteLater();
    }
    switch (footer) {
        case SettingsFooter::saving: {
            auto* loader =
                new ui::BarLoader(L::text(QStringLiteral("settings.saving")), std::nullopt);
            footer_ = new ui::BottomActionBar(ui::BottomActionBar::unlimited, false, loader, {});
            break;
        }
        case SettingsFooter::unsaved:
            // The message is set here and in the error case, since settingsFooterMessage() decided
            // from the same store values as the bar.
            footer_ = messageBar(*message, nullptr);
            break;
        case SettingsFooter::error:
            footer_ = messageBar(
                *message,
                new ui::SecondaryButton(L::text(QStringLiteral("settings.refresh")),
                                        ui::ButtonSize::regular, [s = store_] { s->load(); }));
            break;
        case SettingsFooter::none:
            // The old bar still exists until its delayed deletion, so the pointer is emptied by
            // hand; otherwise footer() would report a bar that is already hidden.
            footer_ = nullptr;
            break;
    }
    if (footer_ != nullptr)
        footerSlot_->addWidget(footer_);
}

// Texts are looked up on this call, so the result is in the language current now. The first group
// has no title key and gets no heading.
QList<ui::SidebarSection> settingsSidebar() {
    QList<ui::SidebarSection> sections;
    for (const PaneGroup& group : settingsSections()) {
        ui::SidebarSection section{group.id,
                                   group.titleKey.isEmpty()
                                       ? std::nullopt
                                       : std::optional<QString>(L::text(group.titleKey)),
                                   false,
                                   {}};
        // The pane travels as a plain int; the selection binding in SettingsView casts it back, so
        // both places must use the same form.
        for (SettingsPaneID pane : group.panes)
            section.items.append({QVariant::fromValue(static_cast<int>(pane)),
                                  L::text(paneTitleKey(pane)), paneSymbol(pane), std::nullopt});
        sections.append(section);
    }
    return sections;
}

QWidget* SettingsView::brandHeader(QWidget* trailing) {
    auto* header = new QWidget();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    // Mark, title and the window's back and forward share the sidebar's width.
    row->setSpacing(trailing != nullptr ? 4 : 8);
    // A trailing widget narrows the room for the title, so the mark is 20 instead of 22. The
    // title's stretch pushes the trailing widget to the far edge.
    row->addWidget(new BrandHead(trailing != nullptr ? 20 : 22), 0, Qt::AlignVCenter);
    row->addWidget(new ui::AppLabel(L::text(QStringLiteral("settings.title")),
                                    ui::AppFont::cardTitle(), ui::AppPalette::textPrimary),
                   1);
    if (trailing != nullptr)
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    return header;
}

SettingsView::SettingsView(SettingsStore* store, std::optional<SettingsPaneID> pane,
                           std::function<void()> onShowWelcome, QString engineDirectory,
                           QWidget* header, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("SettingsView"));
    // Set before the shell exists, so that the detail reads the wanted pane when it is made.
    // Without a pane the route keeps its last selection.
    if (pane)
        TovraRoute::shared().setSettingsPane(*pane);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Nothing is stored here: reads and writes both go to the shared route, so sidebar and detail
    // cannot hold different selections.
    ui::ValueBinding<QVariant> selection{
        [] { return QVariant::fromValue(static_cast<int>(TovraRoute::shared().settingsPane())); },
        [](const QVariant& id) {
            TovraRoute::shared().setSettingsPane(static_cast<SettingsPaneID>(id.toInt()));
        }};
    // The factory ignores the id it is given, because SettingsDetail takes the pane from the route
    // and follows it from then on.
    shell_ =
        new ui::AppShell(settingsSidebar(), selection, header != nullptr ? header : brandHeader(),
                         nullptr, [store, onShowWelcome, engineDirectory](const QVariant&) {
                             return new SettingsDetail(store, onShowWelcome, engineDirectory);
                         });
    column->addWidget(shell_);
    setMinimumSize(820, 560);
    connect(&TovraRoute::shared(), &TovraRoute::settingsPaneChanged, shell_,
            &ui::AppShell::refresh);
}

// The search covers the descendants of the shell's detail widget, not that widget itself, and
// gives null when the shell has none.
SettingsDetail* SettingsView::detail() const {
    return shell_->detail() ? shell_->detail()->findChild<SettingsDetail*>() : nullptr;
}

}  // namespace tovra::kit
