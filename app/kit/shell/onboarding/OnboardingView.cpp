/*
 * Turns the store's state into widgets. refresh() reduces the store to a Shown value and rebuilds
 * the intro or the page only when that value differs from what is on screen. Buttons call the
 * store, whose changed() signal leads back to refresh(), so a page never switches itself. The
 * extras page also works the menu-bar and command-line switches, showing local copies of their
 * state that are corrected by what the switches report.
 */
#include "app/kit/shell/onboarding/OnboardingView.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "app/kit/brand/TovraIntro.h"
#include "app/kit/platform/FullDiskAccess.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/BrandImages.h"
#include "app/kit/shell/onboarding/IntroScreen.h"
#include "app/ui/art/DriveAccessArt.h"
#include "app/ui/art/MenuBarDropArt.h"
#include "app/ui/art/PrivacyShieldArt.h"
#include "app/ui/art/TerminalArt.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/layout/AppShell.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/WrapLayout.h"
#include "app/ui/settings/PermissionGuide.h"
#include "app/ui/settings/SettingsPane.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::kit {
namespace {

using Step = OnboardingStore::Step;
using Access = OnboardingStore::Access;
using ui::operator""_sym;

QWidget* chipRow(const QStringList& keys, const std::optional<QString>& symbol) {
    // Returned without a parent, so the caller has to put it into a layout or widget that adopts
    // it.
    auto* row = new QWidget();
    auto* wrap = new ui::WrapLayout(8, row);
    for (const QString& key : keys) {
        wrap->addWidget(new ui::TagChip(L::text(key), symbol));
    }
    return row;
}

QImage menuBarIcon() {
    return KitResources::icon(QStringLiteral("TovraMenuBar")).pixmap(QSize(64, 64)).toImage();
}

}  // namespace

// MARK: quiet button

QuietTextButton::QuietTextButton(const QString& title, std::function<void()> action,
                                 QWidget* parent)
    : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Calling an empty std::function throws, so a button without an action gets no connection.
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action] { action(); });
    }
}

QSize QuietTextButton::sizeHint() const {
    const QFontMetrics metrics(ui::AppFont::system(14, ui::FontWeight::semibold));
    // The 32 are the 16 on each side that paintEvent() keeps free of text. Both must use the same
    // font, or the title no longer fits the measured width. The height of 44 gives round ends of
    // radius 22.
    return {metrics.horizontalAdvance(text()) + 32, 44};
}

void QuietTextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(ui::AppPalette::bgHover.resolve(this));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
    if (hasFocus() && keyboardFocus_) {
        p.setPen(QPen(ui::AppPalette::accentInfo.resolve(this), 2));
        p.setBrush(Qt::NoBrush);
        // A pen of width 2 reaches 1 to either side of its path, so the ring is drawn 1 further in
        // and stays inside the widget. Its radius shrinks along with it, from 22 to 21 at a height
        // of 44.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0 - 1,
                          height() / 2.0 - 1);
    }
    p.setFont(ui::AppFont::system(14, ui::FontWeight::semibold));
    p.setPen(ui::AppPalette::textPrimary.resolve(this));
    p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignCenter, text());
}

void QuietTextButton::focusInEvent(QFocusEvent* event) {
    // The ring marks keyboard focus only; a click or the window's first focus draws none.
    keyboardFocus_ =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

// Only the capsule takes clicks. At a height of 44 the point (1, 1) is nearly 30 from the centre
// of the round end, beyond its radius of 22, so a press there is ignored.
bool QuietTextButton::hitButton(const QPoint& pos) const {
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return capsule.contains(pos);
}

// MARK: view

const QUrl& OnboardingView::Links::terms() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QUrl url(QStringLiteral("https://tovra.corvane.app/terms"));
    return url;
}

const QUrl& OnboardingView::Links::privacy() {
    static const QUrl url(QStringLiteral("https://tovra.corvane.app/privacy"));
    return url;
}

QList<ui::AgreeRun> OnboardingView::agreeText(const QString& agree, const QString& terms,
                                              const QString& policy) {
    // "Accept %@ and %@." splits into "Accept ", " and " and ".", which go around the two links.
    // The first placeholder becomes the terms and the second the policy, so a translation has to
    // keep that order. With any other number of placeholders the text is shown whole, without
    // links.
    const QStringList pieces = agree.split(QStringLiteral("%@"));
    if (pieces.size() != 3) {
        return {{agree, std::nullopt}};
    }
    return {{pieces[0], std::nullopt},
            {terms, Links::terms()},
            {pieces[1], std::nullopt},
            {policy, Links::privacy()},
            {pieces[2], std::nullopt}};
}

QList<ui::AgreeRun> OnboardingView::agreeText() {
    return agreeText(L::text("onboarding.privacy.agree"), L::text("onboarding.privacy.terms"),
                     L::text("onboarding.privacy.policy"));
}

OnboardingView::OnboardingView(OnboardingStore* store, std::optional<MenuBarToggle> menuBar,
                               std::optional<CommandLineToggle> commandLine, QWidget* parent)
    : QWidget(parent),
      store_(store),
      menuBar_(std::move(menuBar)),
      commandLine_(std::move(commandLine)),
      openSettings_([] { FullDiskAccess::openSettings(); }),
      quit_([] { QApplication::quit(); }),
      layout_(new QVBoxLayout(this)),
      alive_(std::make_shared<bool>(true)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    // No larger than the main window it fills: a larger minimum is laid out past the smallest
    // window's edges and cut there.
    setMinimumWidth(ui::AppShell::kMinimumWidth);
    setAccessibleName(L::text("onboarding.window"));
    connect(store_, &OnboardingStore::changed, this, &OnboardingView::refresh);
    // Needed beside changed(), which stays silent when the start left the state as it was. A
    // refresh() without a difference builds nothing, so getting both signals does no extra work.
    connect(store_, &OnboardingStore::startFinished, this, &OnboardingView::refresh);
    connect(this, &QObject::destroyed, this, [alive = alive_] { *alive = false; });
    refresh();
}

void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ui::AppPalette::bgWindow.resolve(this));
}

void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Asked again at every show, because the agent may have been switched elsewhere while the view
    // was hidden.
    menuBarOn_ = menuBar_ && menuBar_->isOn();
    if (menuRow_) {
        menuRow_->refresh();
    }
}

// Holds just what calls for a new page. The terms checkbox is left out on purpose: refresh()
// updates its row and the button in place, so a tick does not rebuild the page under the user's
// pointer.
OnboardingView::Shown OnboardingView::wanted() const {
    Shown shown;
    shown.intro = store_->showingIntro();
    // While the intro is up there is no step, so the end of the intro always shows as a difference
    // and brings in the page.
    shown.step = shown.intro ? std::nullopt : store_->step();
    shown.index = store_->index();
    shown.count = store_->steps().size();
    // Only the access page shows the access state.
    shown.access = shown.step == Step::fullDiskAccess ? store_->access() : Access::off;
    return shown;
}

void OnboardingView::refresh() {
    const Shown now = wanted();
    if (shown_ != now) {
        // Stored first, because rebuild() reads the intro flag and the step from shown_.
        shown_ = now;
        rebuild();
    }
    // The button is made by privacyPage(), so it is touched only while that page is the one shown.
    if (continue_ && shownStep_ == Step::privacy) {
        continue_->setEnabled(store_->agreed());
    }
    // The row is refreshed only when the flag moved since it was last shown; the new value is
    // noted below for the next comparison.
    if (agreeRow_ && shownAgreed_ != store_->agreed()) {
        agreeRow_->refresh();
    }
    shownAgreed_ = store_->agreed();
}

void OnboardingView::rebuild() {
    // These rows belong to the page that is about to go.
    hoverRows_.clear();
    if (intro_) {
        intro_->hide();
        intro_->deleteLater();
    }
    if (page_) {
        page_->hide();
        // Not deleted at once, because this often runs inside the old page's own button: the click
        // calls next(), the store emits changed(), and refresh() ends up here. Deleting directly
        // would destroy the button while its handler is still running. The same goes for the
        // intro, whose end() is on the stack. Hiding takes the old widget off the screen in the
        // meantime.
        page_->deleteLater();
    }
    intro_ = nullptr;
    page_ = nullptr;
    shownStep_ = std::nullopt;
    if (shown_->intro) {
        intro_ = new IntroScreen([this] { store_->finishIntro(); }, this);
        layout_->addWidget(intro_);
        intro_->show();
        return;
    }
    if (!shown_->step) {
        return;  // an index outside the pages: the background alone
    }
    shownStep_ = shown_->step;
    page_ = makePage(*shown_->step);
    layout_->addWidget(page_);
    page_->show();
}

ui::OnboardingStep* OnboardingView::makePage(Step step) {
    switch (step) {
        case Step::welcome:
            return welcomePage();
        case Step::privacy:
            return privacyPage();
        case Step::fullDiskAccess:
            return accessPage();
        case Step::extras:
            return extrasPage();
    }
    return nullptr;
}

ui::OnboardingStep* OnboardingView::welcomePage() {
    auto* art = new TovraIntro(true, true);
    art->setMaximumWidth(360);
    // Every page's way on is the same large confirm button, so it keeps its size and colour
    // from page to page.
    auto* start = new ui::ConfirmButton(L::text("onboarding.welcome.start"), false,
                                        ui::ButtonSize::large, [this] { store_->next(); });
    // Index and count are fixed when the page is built. Both are part of Shown, so a change to
    // either brings a new page.
    return new ui::OnboardingStep(
        L::text("onboarding.welcome.title"), L::text("onboarding.welcome.message"), store_->index(),
        static_cast<int>(store_->steps().size()), art,
        chipRow(
            {"onboarding.welcome.chip1", "onboarding.welcome.chip2", "onboarding.welcome.chip3"},
            "checkmark"_sym),
        new QuietTextButton(L::text("onboarding.quit"), [this] { quit_(); }), start, this);
}

ui::OnboardingStep* OnboardingView::privacyPage() {
    // The row starts from this value, so refresh() sees no difference until the checkbox really
    // moves.
    shownAgreed_ = store_->agreed();
    agreeRow_ =
        new ui::AgreeRow(ui::ValueBinding<bool>{[this] { return store_->agreed(); },
                                                [this](const bool& on) { store_->setAgreed(on); }},
                         agreeText(), L::text("onboarding.privacy.agreeLabel"));
    QWidget* leading = nullptr;
    // In a terms-only run this is the first page at index 0, where the store's back() would do
    // nothing, so no back button is made.
    if (store_->index() >= 1) {
        leading = new QuietTextButton(L::text("onboarding.back"), [this] { store_->back(); });
    }
    auto* next = new ui::ConfirmButton(L::text("onboarding.continue"), false, ui::ButtonSize::large,
                                       [this] { store_->next(); });
    // Sets the state for the first display; from then on refresh() keeps it in step with the
    // checkbox.
    next->setEnabled(store_->agreed());
    continue_ = next;
    return new ui::OnboardingStep(L::text("onboarding.privacy.title"),
                                  L::text("onboarding.privacy.message"), store_->index(),
                                  static_cast<int>(store_->steps().size()),
                                  new ui::PrivacyShieldArt(true), agreeRow_, leading, next, this);
}

void OnboardingView::openAccessSettings() {
    if (openSettings_) {
        openSettings_();
    }
    // This sets the access to waiting, which changes Shown and so replaces the page by the variant
    // with the waiting chip. With access already on it does nothing.
    store_->openGuide();
}

ui::OnboardingStep* OnboardingView::accessPage() {
    const Access access = store_->access();
    const int index = store_->index();
    const int count = static_cast<int>(store_->steps().size());
    // With access there is nothing left to open or skip, so the page only confirms and offers back
    // and continue. The poll brings the user here without a click: grant() changes the access, and
    // that alone rebuilds the page.
    if (access == Access::on) {
        return new ui::OnboardingStep(
            L::text("onboarding.fda.onTitle"), L::text("onboarding.fda.onMessage"), index, count,
            new ui::DriveAccessArt(true, true), nullptr,
            new QuietTextButton(L::text("onboarding.back"), [this] { store_->back(); }),
            new ui::ConfirmButton(L::text("onboarding.continue"), false, ui::ButtonSize::large,
                                  [this] { store_->next(); }),
            this);
    }
    auto* checklist = new QWidget();
    auto* column = new QVBoxLayout(checklist);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(chipRow(
        {"onboarding.fda.chip1", "onboarding.fda.chip2", "onboarding.fda.chip3"}, std::nullopt));
    if (access == Access::waiting) {
        column->addWidget(new ui::WaitingChip(L::text("onboarding.fda.waiting")), 0, Qt::AlignLeft);
    }
    // While waiting, the same button opens the settings once more and renews the poll. The skip
    // button calls next(), which closes the guide, ends the poll and turns waiting back into off
    // before the page moves on.
    const QString open =
        L::text(access == Access::waiting ? "onboarding.fda.again" : "onboarding.fda.open");
    return new ui::OnboardingStep(
        L::text("onboarding.fda.title"), L::text("onboarding.fda.message"), index, count,
        new ui::DriveAccessArt(false, true), checklist,
        new QuietTextButton(L::text("onboarding.fda.skip"), [this] { store_->next(); }),
        new ui::ConfirmButton(open, false, ui::ButtonSize::large, [this] { openAccessSettings(); }),
        this);
}

QWidget* OnboardingView::extrasArt() {
    // 1 stands for the command line; every other value shows the menu-bar picture. The numbers
    // match the "extrasFocus" properties set on the rows.
    if (extrasFocus_ == 1) {
        return new ui::TerminalArt(true);
    }
    return new ui::MenuBarDropArt(menuBarIcon(), true);
}

void OnboardingView::setExtrasFocus(int focus) {
    // Hover events repeat, and without this test each one would replace the picture and start its
    // animation anew.
    if (focus == extrasFocus_) {
        return;
    }
    extrasFocus_ = focus;
    // Without a slot the focus is only remembered, and extrasPage() builds the matching picture
    // later.
    if (!artSlot_) {
        return;
    }
    auto* layout = artSlot_->layout();
    // takeAt() only detaches the item, so the widget and the item are both deleted by hand.
    // Deleting at once works here, unlike in rebuild(), because the calls come from the rows and
    // not from the picture.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(extrasArt());
}

ui::OnboardingStep* OnboardingView::extrasPage() {
    artSlot_ = new QWidget();
    auto* artLayout = new QVBoxLayout(artSlot_);
    artLayout->setContentsMargins(0, 0, 0, 0);
    artLayout->addWidget(extrasArt());

    QList<QWidget*> rows;
    if (menuBar_) {
        // The row shows this copy, and its setter compares against it to tell a click from a
        // refresh.
        menuBarOn_ = menuBar_->isOn();
        menuRow_ = new ui::SettingsToggleRow(
            L::text("onboarding.extras.menu"), L::text("onboarding.extras.menuNote"),
            "menubar.rectangle"_sym, ui::AppPalette::accentInfo,
            ui::ValueBinding<bool>{[this] { return menuBarOn_; },
                                   [this](const bool& on) {
                                       if (on == menuBarOn_) {
                                           return;  // the switch re-showing what the agent reported
                                       }
                                       // The switch shows what the agent reports after the change,
                                       // not the wish.
                                       menuBar_->set(on);
                                       // If the user switches on and the agent stays off, this
                                       // becomes false again, and the refresh below moves the
                                       // switch back. A setter call caused by that refresh carries
                                       // false and stops at the test above.
                                       menuBarOn_ = menuBar_->isOn();
                                       // Put off to the next turn of the event loop, so the switch
                                       // is not changed from inside its own setter. The row may be
                                       // gone by then, hence the test.
                                       QTimer::singleShot(0, this, [this] {
                                           if (menuRow_) {
                                               menuRow_->refresh();
                                           }
                                       });
                                   }});
        menuRow_->setProperty("extrasFocus", 0);
        rows.append(menuRow_);
    }
    if (commandLine_) {
        cliRow_ = new ui::SettingsToggleRow(
            L::text("onboarding.extras.cli"), L::text("onboarding.extras.cliNote"), "terminal"_sym,
            ui::AppPalette::accentInfo,
            ui::ValueBinding<bool>{[this] { return cliOn_; },
                                   [this](const bool& on) {
                                       if (on == cliOn_) {
                                           return;  // re-showing the reached state
                                       }
                                       // The answer comes later through the callback, so the wish
                                       // is shown at first and then replaced by the result: a
                                       // failed install reports false and the row goes back to
                                       // off.
                                       cliOn_ = on;
                                       // Changes the picture also when the switch is worked from
                                       // the keyboard, without any hover.
                                       setExtrasFocus(1);
                                       std::weak_ptr<bool> alive = alive_;
                                       commandLine_->set(on, [this, alive](bool installed) {
                                           const auto flag = alive.lock();
                                           if (!flag || !*flag) {
                                               return;
                                           }
                                           // Set before the refresh, so a setter call caused by it
                                           // finds equal values and does not start another change.
                                           cliOn_ = installed;
                                           if (cliRow_) {
                                               cliRow_->refresh();
                                           }
                                       });
                                   }});
        cliRow_->setProperty("extrasFocus", 1);
        rows.append(cliRow_);
        // The row shows what is installed once the engine has answered.
        std::weak_ptr<bool> alive = alive_;
        // Bound to this page's row. If the user moves on before the answer arrives and the row is
        // deleted, the pointer is null and the answer is dropped instead of reaching a later
        // page's row.
        QPointer<ui::SettingsToggleRow> row = cliRow_;
        commandLine_->isInstalled([this, alive, row](bool installed) {
            const auto flag = alive.lock();
            if (!flag || !*flag || !row) {
                return;
            }
            cliOn_ = installed;
            row->refresh();
        });
    }
    for (QWidget* row : rows) {
        // Makes Qt send hover events to the row as well. The filter may then see both Enter and
        // HoverEnter for one movement; the second finds the focus already set.
        row->setAttribute(Qt::WA_Hover);
        row->installEventFilter(this);
        hoverRows_.append(row);
    }
    auto* section = new ui::SettingsSection(std::nullopt, std::nullopt, rows);
    // The title and message for two switches depend on the command-line switch alone.
    const bool two = commandLine_.has_value();
    return new ui::OnboardingStep(
        L::text(two ? "onboarding.extras.titleTwo" : "onboarding.extras.title"),
        L::text(two ? "onboarding.extras.messageTwo" : "onboarding.extras.message"),
        store_->index(), static_cast<int>(store_->steps().size()), artSlot_, section,
        new QuietTextButton(L::text("onboarding.back"), [this] { store_->back(); }),
        new ui::ConfirmButton(L::text("onboarding.continue"), false, ui::ButtonSize::large,
                              [this] { store_->next(); }),
        this);
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter) {
        const QVariant focus = watched->property("extrasFocus");
        // Widgets without the property give an invalid value and leave the picture alone.
        if (focus.isValid()) {
            setExtrasFocus(focus.toInt());
        }
    }
    // The filter only watches: the event goes on, so the row keeps its own hover behaviour.
    return QWidget::eventFilter(watched, event);
}

}  // namespace tovra::kit
