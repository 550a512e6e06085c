// The About pane with the open-source notices, and the sheet with which the app removes itself.

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "app/kit/brand/RorizoZovo.h"
#include "app/kit/features/settings/AboutInfo.h"
#include "app/kit/features/settings/SettingsPanes.h"
#include "app/kit/platform/SettingsRelaunch.h"
#include "app/kit/shared/L.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/PlainButton.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/StageFrame.h"
#include "app/ui/motion/AppPhaseSwitch.h"
#include "app/ui/settings/SettingsButton.h"
#include "app/ui/settings/SettingsPane.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

using ui::operator""_sym;
namespace AppPalette = ui::AppPalette;

QString aboutVersionLine() {
    return AboutInfo::versionLine();
}

namespace {

// The notices as selectable plain text, as tall as its lines at the width it is given: the
// kit's scroll view around it does the scrolling.
class NoticeText : public QTextEdit {
  public:
    explicit NoticeText(const QString& text) {
        setReadOnly(true);
        setAcceptRichText(false);
        setPlainText(text);
        setFont(ui::AppFont::path());
        setFrameShape(QFrame::NoFrame);
        // Both scroll bars stay off because the widget grows to the full height of its text and
        // the view around it scrolls.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        // The vertical policy is Fixed because resizeEvent() sets the height from the text; the
        // layout decides only the width.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Without a margin the document's height is that of its lines alone, which is what
        // resizeEvent() measures.
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        colour();
        connect(&ui::AppAppearance::shared(), &ui::AppAppearance::changed, this,
                [this] { colour(); });
    }

  protected:
    // The wheel scrolls the view around it, the text itself having nothing to scroll.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
    // So do the reading keys: the text holds the keyboard, the view around it moves.
    void keyPressEvent(QKeyEvent* event) override {
        // Climbs the parents to the nearest scroll area. If there is none, the reading keys move
        // nothing but are still accepted.
        QScrollArea* view = nullptr;
        for (QWidget* up = parentWidget(); up && !view; up = up->parentWidget())
            view = qobject_cast<QScrollArea*>(up);
        QScrollBar* bar = view ? view->verticalScrollBar() : nullptr;
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        int step = 0;
        switch (event->key()) {
            case Qt::Key_Down:
                step = bar ? bar->singleStep() : 0;
                break;
            case Qt::Key_Up:
                step = bar ? -bar->singleStep() : 0;
                break;
            case Qt::Key_PageDown:
                step = bar ? bar->pageStep() : 0;
                break;
            case Qt::Key_PageUp:
                step = bar ? -bar->pageStep() : 0;
                break;
            case Qt::Key_Space:
                // Space goes one page down and Shift with Space one page up, so a page step of 400
                // becomes 400 or -400.
                step = bar ? (shift ? -1 : 1) * bar->pageStep() : 0;
                break;
            case Qt::Key_Home:
                // Home and End lead to a fixed place instead of a distance, so they set the bar
                // themselves and skip the step below.
                if (bar)
                    bar->setValue(bar->minimum());
                return event->accept();
            case Qt::Key_End:
                if (bar)
                    bar->setValue(bar->maximum());
                return event->accept();
            default:
                // The remaining keys, copying and selecting among them, keep the text widget's own
                // behaviour.
                return QTextEdit::keyPressEvent(event);
        }
        // The bar limits the value to its range, so a step beyond either end stops there.
        if (bar)
            bar->setValue(bar->value() + step);
        event->accept();
    }
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        // The text has to be wrapped at the new width before it is measured, since the width
        // decides the number of lines.
        document()->setTextWidth(viewport()->width());
        const int height = int(std::ceil(document()->size().height()));
        // Setting the height causes another resize event. With the width unchanged the text
        // measures the same, the comparison holds and the chain ends. The height is rounded up,
        // 812.4 to 813, so the last line is not cut.
        if (height != this->height())
            setFixedHeight(height);
    }

  private:
    // A palette holds finished colours, not tokens, so the text colour is resolved anew each time
    // the appearance changes. The transparent base lets the surface behind the text show through.
    void colour() {
        QPalette p = palette();
        p.setColor(QPalette::Text, AppPalette::textPrimary.resolve(this));
        p.setColor(QPalette::Base, Qt::transparent);
        setPalette(p);
    }
};

// Shows the notices it is given and reads no file itself. It closes through its button, the Return
// key or the dialog's usual ways out.
class LicencesSheet : public QDialog {
  public:
    LicencesSheet(QWidget* parent, const QString& notice) : QDialog(parent) {
        setWindowModality(Qt::WindowModal);
        setWindowTitle(L::text(QStringLiteral("settings.about.licences")));
        setAccessibleName(L::text(QStringLiteral("settings.about.licences")));
        resize(620, 520);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(12);
        column->addWidget(new ui::AppLabel(L::text(QStringLiteral("settings.about.licences")),
                                           ui::AppFont::cardTitle(), AppPalette::textPrimary));
        auto* text = new NoticeText(notice);
        text->setAccessibleName(L::text(QStringLiteral("settings.about.noticesText")));
        // The text's viewport is its focused child for a screen reader: it carries the name too.
        text->viewport()->setAccessibleName(text->accessibleName());
        auto* view = new ui::AppScrollView(16, text);
        // The text takes the keyboard, for the reading keys and the screen reader; the view
        // around it is no stop of its own.
        view->setFocusPolicy(Qt::NoFocus);
        text->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(view, 1);
        auto* row = new QHBoxLayout();
        row->addStretch(1);
        auto* done = new ui::SecondaryButton(L::text(QStringLiteral("smart.doneButton")),
                                             ui::ButtonSize::regular, [this] { accept(); });
        // The text holds the keyboard, so Return is bound for the whole sheet and does not depend
        // on the button having the focus.
        auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
        connect(returnKey, &QShortcut::activated, this, &QDialog::accept);
        row->addWidget(done);
        column->addLayout(row);
        text->setFocus(Qt::OtherFocusReason);
    }
};

// Leads through choosing, confirming and the removal itself in a single dialog. Every change of
// step and every change in the store ends in rebuild(), which makes the current page anew from the
// store and the members here. Each choice is sent to the store for a preview, and the way to the
// confirm step opens only when the previewed choice equals the one on show. The removal is started
// by run() alone.
class UninstallTovraSheet : public QDialog {
  public:
    enum class Step { choose, confirm, working };

    UninstallTovraSheet(QWidget* parent, SettingsStore* store)
        : QDialog(parent), store_(store), app_(QCoreApplication::applicationFilePath()) {
        setWindowModality(Qt::WindowModal);
        setWindowTitle(L::text(QStringLiteral("settings.uninstall.title")));
        setAccessibleName(L::text(QStringLiteral("settings.uninstall.title")));
        auto* frame = new QVBoxLayout(this);
        frame->setContentsMargins(0, 0, 0, 0);
        // Each step fades in as the results of a run do.
        steps_ = new ui::AppPhaseSwitch(ui::AppMotion::Moment::scanResults, this);
        frame->addWidget(steps_);
        connect(store_, &SettingsStore::changed, this, [this] { rebuild(); });
        // What an earlier showing previewed is no proof for this one.
        store_->clearUninstallPreview();
        // The chooser is drawn before the preview is asked for; the store's changed signal draws
        // it again afterwards.
        rebuild();
        store_->previewUninstall(app_, effective());
    }

    // Returns choice_ with cliDirs filled in from the store, or emptied when that box is off.
    // Preview, comparison and removal all have to use this and not choice_ itself, or the
    // previewed choice would not equal the one on show.
    UninstallChoice effective() const {
        UninstallChoice c = choice_;
        c.cliDirs = removeCLI_ ? store_->cliDirs() : QStringList();
        return c;
    }

    // Confirm waits for a preview that succeeded for exactly the choice on show.
    static bool canConfirm(const SettingsStore& store, const UninstallChoice& choice) {
        // A preview for an earlier set of boxes does not count: once the caches box is flipped,
        // the previewed choice no longer equals the current one and the button stays off until a
        // new preview matches.
        return !store.busy() && !store.uninstalling() && store.uninstallPreviewChoice() == choice;
    }

  protected:
    // Escape and closing the window both arrive here. While the removal is running they are
    // ignored, so the sheet stays until the store reports how it ended.
    void reject() override {
        if (step_ == Step::confirm) {
            setStep(Step::choose);  // back to the chooser, the sheet stays
            return;
        }
        if (step_ == Step::working)
            return;
        QDialog::reject();
    }

  private:
    void setStep(Step step) {
        step_ = step;
        rebuild();
    }

    // Runs after a box has written its field. The preview is requested for the new choice, and the
    // redraw then compares against that same choice.
    void changed() {
        store_->previewUninstall(app_, effective());
        rebuild();
    }

    void run() {
        // Only the confirm step may start a removal, so a second activation after the step has
        // moved on does nothing.
        if (step_ != Step::confirm)
            return;
        // Forgets an earlier failure, so that its notice does not reappear for this attempt.
        failed_ = false;
        // The return value says whether the removal began, the callback how it ended. If it did
        // not begin, the sheet stays on the confirmation.
        const bool started = store_->uninstall(app_, effective(), [this](bool gone) {
            if (gone) {
                // What could not be turned off outlives the app: the user hears of it first.
                if (!store_->switchOffFailures().isEmpty())
                    QMessageBox::warning(this, L::text(QStringLiteral("settings.uninstall.title")),
                                         store_->switchOffFailures().join(QLatin1Char('\n')));
                // The warning above blocks until it is dismissed, so the app quits only after the
                // user has seen it.
                SettingsRelaunch::quitFromSheet();
                return;
            }
            // Back on the first step, the flag makes chooser() show the store's error message or,
            // failing that, a general one.
            failed_ = true;
            setStep(Step::choose);
        });
        if (started)
            setStep(Step::working);
    }

    QString shortPath(const QString& path) const { return store_->abbreviate(path); }

    QWidget* chooser() {
        auto* page = new QWidget();
        page->setFixedWidth(520);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        column->addWidget(new ui::AppLabel(L::text(QStringLiteral("settings.uninstall.title")),
                                           ui::AppFont::cardTitle(), AppPalette::textPrimary));
        auto* message = new ui::AppLabel(L::text(QStringLiteral("settings.uninstall.message")),
                                         ui::AppFont::body(), AppPalette::textSecondary);
        message->setWordWrap(true);
        column->addWidget(message);
        auto* boxes = new QVBoxLayout();
        boxes->setSpacing(8);
        // Makes one box of the list. The setter is copied into the connection because the
        // parameter ends with this call, while the box lives on.
        const auto box = [&](const char* key, bool on, bool enabled,
                             std::function<void(bool)> set) {
            auto* check = new QCheckBox(L::text(QLatin1String(key)));
            check->setFont(ui::AppFont::body());
            // The state is set before the signal is connected. The other way round, ticking a box
            // while building the page would call changed(), which builds the page again.
            check->setChecked(on);
            check->setEnabled(enabled);
            if (set)
                connect(check, &QCheckBox::toggled, this, [this, set](bool v) {
                    set(v);
                    changed();
                });
            boxes->addWidget(check);
        };
        // The app and its helper are shown ticked and can't be changed: they have no setter, since
        // they are not part of the choice.
        box("settings.uninstall.app", true, false, nullptr);
        box("settings.uninstall.helper", true, false, nullptr);
        box("settings.uninstall.cli", removeCLI_, true, [this](bool v) { removeCLI_ = v; });
        box("settings.uninstall.caches", choice_.caches, true,
            [this](bool v) { choice_.caches = v; });
        box("settings.uninstall.settings", choice_.settings, true,
            [this](bool v) { choice_.settings = v; });
        box("settings.uninstall.logs", choice_.logs, true, [this](bool v) { choice_.logs = v; });
        column->addLayout(boxes);

        const QStringList& preview = store_->uninstallPreview();
        // Without a preview the heading is left out too, so no empty list with a count of zero
        // appears.
        if (!preview.isEmpty()) {
            column->addWidget(new ui::PanelLabel(
                L::text(QStringLiteral("settings.uninstall.willMove")), preview.size()));
            auto* paths = new QVBoxLayout();
            paths->setSpacing(2);
            for (const QString& p : preview) {
                auto* line =
                    new ui::AppLabel(shortPath(p), ui::AppFont::path(), AppPalette::textSecondary);
                line->setAccessibleName(shortPath(p));
                paths->addWidget(line);
            }
            column->addLayout(paths);
        }
        // A preview the engine refused says why, since nothing can be removed then either.
        if (const auto& refused = store_->uninstallPreviewError();
            refused && !store_->isPending(QStringLiteral("uninstallPreview")))
            column->addWidget(new ui::NoticeBox(*refused, ui::NoticeBox::Kind::warning));
        if (failed_) {
            column->addWidget(new ui::NoticeBox(store_->errorMessage().value_or(L::text(
                                                    QStringLiteral("settings.uninstall.failed"))),
                                                ui::NoticeBox::Kind::warning));
        }
        // These notices do not depend on failed_: whatever the store lists as not switched off is
        // shown whenever this page is drawn.
        for (const QString& failure : store_->switchOffFailures())
            column->addWidget(new ui::NoticeBox(failure, ui::NoticeBox::Kind::warning));
        auto* buttons = new QHBoxLayout();
        buttons->addStretch(1);
        // Calls the base's reject() directly, since Cancel on this page closes the sheet and has
        // no step to go back to.
        buttons->addWidget(new ui::SecondaryButton(L::text(QStringLiteral("uninstall.cancel")),
                                                   ui::ButtonSize::regular,
                                                   [this] { QDialog::reject(); }));
        // This button removes nothing by itself. It leads to the confirm step, whose dialog calls
        // run().
        auto* start = new ui::DangerButton(L::text(QStringLiteral("settings.uninstall.button")),
                                           ui::ButtonSize::regular, ui::AlreadyConfirmed{},
                                           [this] { setStep(Step::confirm); });
        // Decided afresh each time the page is drawn, which happens on every change of the store,
        // so the button comes on once a matching preview is there.
        start->setEnabled(canConfirm(*store_, effective()));
        buttons->addWidget(start);
        column->addLayout(buttons);
        return page;
    }

    // The confirmation is a page of this sheet, not a second window. It lists the previewed paths
    // in their short form; agreeing calls run(), and cancelling returns to the chooser with the
    // choice kept.
    QWidget* confirmation() {
        const QString moreKey = QStringLiteral("uninstall.more");  // "and %1 more"
        QStringList items;
        for (const QString& p : store_->uninstallPreview())
            items.append(shortPath(p));
        return new ui::ConfirmDialog(
            {L::text(QStringLiteral("settings.uninstall.confirmTitle")),
             L::text(QStringLiteral("settings.uninstall.confirmMessage")), items, std::nullopt,
             L::text(QStringLiteral("settings.uninstall.button")),
             L::text(QStringLiteral("uninstall.cancel")), L::text(moreKey),
             ui::ConfirmDialogContent::Tone::danger},
            [this] { run(); }, [this] { setStep(Step::choose); });
    }

  public:
    // Static and public because makeUninstallWorkingStep() builds this page without a sheet or a
    // store.
    static QWidget* working() {
        auto* page = new QWidget();
        page->setFixedWidth(420);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(24, 24, 24, 24);
        auto* loader =
            new ui::BarLoader(L::text(QStringLiteral("settings.uninstall.working")), std::nullopt);
        column->addWidget(loader);
        return page;
    }

  private:
    void rebuild() {
        // The whole page is about to be replaced and the focus would be lost with it. The focused
        // widget is therefore remembered by its accessible name or, if that is empty, by its text,
        // and looked up again on the new page.
        QString focused;
        if (QWidget* f = QApplication::focusWidget(); f != nullptr && isAncestorOf(f))
            focused = f->accessibleName().isEmpty() ? f->property("text").toString()
                                                    : f->accessibleName();
        // A new step fades in; the same step drawn again replaces its page in place.
        if (!stepSlot_ || shownStep_ != step_) {
            // The first call has no slot yet, so it starts a phase just as a change of step does.
            shownStep_ = step_;
            stepSlot_ = ui::StageFrame::startPhase(steps_, int(step_));
        }
        QWidget* page = step_ == Step::choose    ? chooser()
                        : step_ == Step::confirm ? confirmation()
                                                 : working();
        ui::replaceInSlot(stepSlot_, page);
        // The pages differ in size: the chooser is 520 wide and the working page 420, and the
        // chooser grows with the number of previewed paths.
        adjustSize();
        for (QWidget* w : page->findChildren<QWidget*>()) {
            const QString name = w->accessibleName().isEmpty() ? w->property("text").toString()
                                                               : w->accessibleName();
            // The first enabled widget of that name gets the focus, so someone ticking boxes by
            // keyboard stays on the same box. If the name is not on the new page, as after a
            // change of step, the focus is not moved here.
            if (!focused.isEmpty() && name == focused && w->isEnabled()) {
                w->setFocus();
                break;
            }
        }
    }

    SettingsStore* store_;
    QString app_;
    ui::AppPhaseSwitch* steps_;
    QWidget* stepSlot_ = nullptr;
    // Empty until the first page is drawn, then the step that the current slot belongs to.
    std::optional<Step> shownStep_;
    Step step_ = Step::choose;
    // The folders in cliDirs are not kept up to date here; effective() fills them in from
    // removeCLI_ when asked.
    UninstallChoice choice_{{}, false, false, true};
    bool removeCLI_ = true;
    // Set when a removal ended with the app still in place, and cleared when run() starts the next
    // one.
    bool failed_ = false;
};

class AboutPane : public SettingsPaneBase {
  public:
    AboutPane(SettingsStore* store, QString engineDirectory)
        : SettingsPaneBase(store), engineDirectory_(std::move(engineDirectory)) {}

  protected:
    QWidget* build() override {
        auto* header = new QWidget();
        auto* row = new QHBoxLayout(header);
        row->setSpacing(16);
        auto* mark = new RorizoZovo(false, false, std::nullopt);
        mark->setFixedSize(96, 64);
        row->addWidget(mark);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        QFont name = ui::AppFont::screenTitle();
        name.setBold(true);
        texts->addWidget(new ui::AppLabel(QStringLiteral("Tovra"), name, AppPalette::textPrimary));
        texts->addWidget(new ui::AppLabel(L::text(QStringLiteral("settings.about.madeBy")),
                                          ui::AppFont::body(), AppPalette::textSecondary));
        // The web site is a plain link in the body's type.
        const QString host = AboutInfo::website().host(QUrl::FullyEncoded);
        auto* site = new ui::PlainButton(Qt::Horizontal,
                                         [] { QDesktopServices::openUrl(AboutInfo::website()); });
        site->addToFace(new ui::AppLabel(host, ui::AppFont::body(), AppPalette::accentInfoDeep));
        site->setAccessibleName(host);
        site->setCursor(Qt::PointingHandCursor);
        texts->addWidget(site, 0, Qt::AlignLeft);
        row->addLayout(texts);
        row->addStretch(1);

        // Read here only to decide whether the button is enabled. The sheet reads the notices
        // again when it is opened and shows an empty text if they have gone in the meantime.
        const std::optional<QString> notice = AboutInfo::notice(engineDirectory_);
        auto* openNotices = new ui::SettingsButton(
            L::text(QStringLiteral("settings.open")), QString(), false, [this] {
                LicencesSheet sheet(this, AboutInfo::notice(engineDirectory_).value_or(QString()));
                sheet.exec();
            });
        openNotices->setAccessibleName(L::text(QStringLiteral("settings.about.openLicences")));
        openNotices->setEnabled(notice.has_value());
        auto* facts = new ui::SettingsSection(
            std::nullopt, std::nullopt,
            {new ui::SettingsValueRow(L::text(QStringLiteral("settings.about.version")),
                                      AboutInfo::versionLine(), std::nullopt, std::nullopt,
                                      AppPalette::accentInfo),
             new ui::SettingsValueRow(L::text(QStringLiteral("settings.about.engine")),
                                      AboutInfo::engineBuild(engineDirectory_), std::nullopt,
                                      std::nullopt, AppPalette::accentInfo),
             new ui::SettingsRow(L::text(QStringLiteral("settings.about.licences")),
                                 L::text(QStringLiteral("settings.about.licencesDetail")),
                                 std::nullopt, AppPalette::accentInfo, openNotices)});
        SettingsStore* s = store();
        auto* uninstall = new ui::SettingsButton(
            L::text(QStringLiteral("settings.uninstall.button")), QString(), true, [this, s] {
                // The sheet lives on the stack and exec() holds here until it closes, so the next
                // opening starts with a new sheet at the first step and with the default choice.
                UninstallTovraSheet sheet(this, s);
                sheet.exec();
            });
        uninstall->setAccessibleName(L::text(QStringLiteral("settings.uninstall.open")));
        auto* remove = new ui::SettingsSection(
            std::nullopt, L::text(QStringLiteral("settings.uninstall.footer")),
            {new ui::SettingsRow(L::text(QStringLiteral("settings.uninstall.title")), std::nullopt,
                                 "xmark.bin"_sym, AppPalette::accentDanger, uninstall)});
        return new ui::SettingsPane(L::text(QStringLiteral("settings.pane.about")), std::nullopt,
                                    {header, facts, remove});
    }

  private:
    QString engineDirectory_;
};

}  // namespace

// The pane is made without a parent, so the caller has to put it into a layout or parent, or
// delete it.
QWidget* makeAboutPane(SettingsStore* store, const QString& engineDirectory) {
    return new AboutPane(store, engineDirectory);
}

// Building the sheet already drops the store's earlier preview and asks for a new one, even before
// the sheet is shown. Showing it is left to the caller, and a parent, if given, owns it.
QDialog* makeUninstallSheet(QWidget* parent, SettingsStore* store) {
    return new UninstallTovraSheet(parent, store);
}

// The page comes without a parent, so it belongs to the caller.
QWidget* makeUninstallWorkingStep() {
    return UninstallTovraSheet::working();
}

}  // namespace tovra::kit
