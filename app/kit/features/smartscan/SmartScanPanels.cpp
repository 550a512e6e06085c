/*
 * Builds three of the Smart Scan screens: the start screen, the running clean and the result. Each
 * lays itself out once in its constructor from the store it is given. The first two keep pointers
 * to the labels that change and rewrite them in refresh(), while the result is filled in once and
 * has no refresh. Buttons and keys call the store directly. The screens hold the store by
 * reference, so it must outlive them.
 */
#include "app/kit/features/smartscan/SmartScanPanels.h"

#include <QActionGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/kit/features/clean/CleanScreenModel.h"
#include "app/kit/features/clean/PartialCleanNotice.h"
#include "app/kit/features/smartscan/SmartScanScreenModel.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/HomePath.h"
#include "app/kit/shared/L.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/ui/art/LegendItem.h"
#include "app/ui/art/SweepVortex.h"
#include "app/ui/controls/GlassCircleButton.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/data/CountRow.h"
#include "app/ui/data/ShareBar.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/layout/WrapLayout.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace SSM = SmartScanScreenModel;
namespace P = ui::AppPalette;
using Part = SmartScanStore::Part;

namespace {

// The freed figure shrinks until it fits the ring's centre disc: at the smallest ring (160
// points, a disc of 68) a figure like "900 MB" needs about a third of its size. Cut short
// with an ellipsis it would show a wrong number.
constexpr double kFreedMinScale = 1.0 / 3;

// The done screen's column: at most 520 points with 32 on either side.
constexpr int kDoneColumnWidth = 520 - 64;
// Used both to work out whether the legend fits one row and as the spacing of that row, so the two
// cannot drift apart.
constexpr int kDoneLegendSpacing = 24;

QString say(const char* key) {
    return L::text(QString::fromLatin1(key));
}

ui::AppLabel* wrapped(const QString& text, const QFont& font, ui::ColorPair color) {
    auto* label = new ui::AppLabel(text, font, color);
    label->setWordWrap(true);
    return label;
}

// A check row of the idle panel: the part's glowing dot, its title and what it checks.
class CheckLine final : public QWidget {
  public:
    CheckLine(Part part) : tint_(SSM::tint(part)) {
        setMinimumHeight(54);
        auto* h = new QHBoxLayout(this);
        // The extra 22 points on the left are room for the dot, which is painted and not part of
        // the layout. Its glow spans 12 to 30, and the text starts at 38.
        h->setContentsMargins(16 + 22, 8, 16, 8);
        h->setSpacing(12);
        auto* v = new QVBoxLayout;
        v->setSpacing(2);
        v->addWidget(new ui::AppLabel(SSM::title(part), ui::AppFont::cardTitle(), P::textPrimary));
        const QString detail = QStringLiteral("smart.checks.") + SmartScanStore::rawValue(part);
        v->addWidget(new ui::AppLabel(L::text(detail), ui::AppFont::caption(), P::textSecondary));
        h->addLayout(v, 1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The hairline is painted along the top edge of each line, so it parts the first line from
        // the heading as well as the lines from each other.
        p.fillRect(QRectF(0, 0, width(), 1), P::strokeHairline.resolve(this));
        const QColor c = tint_.resolve(this);
        QColor glow = c;
        glow.setAlphaF(0.35);
        const QPointF centre(16 + 5, height() / 2.0);
        p.setPen(Qt::NoPen);
        // The glow goes down first, as the solid dot is drawn over its middle.
        p.setBrush(glow);
        p.drawEllipse(centre, 9, 9);
        p.setBrush(c);
        p.drawEllipse(centre, 5, 5);
    }

  private:
    ui::ColorPair tint_;
};

}  // namespace

// ---- idle -----------------------------------------------------------------------------------

SmartScanIdle::SmartScanIdle(SmartScanStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    // Builds the hero column, the panel of checks and, outside the layout, the style menu. The
    // refresh() at the end fills in the labels that were created empty, so it has to come after
    // all of them exist.
    setObjectName(QStringLiteral("SmartScanIdle"));
    // The start button's glow is drawn only inside the column that holds it: the column keeps
    // the glow's room around its content, and the screen's margin and the gap beside the column
    // give up as much of theirs, so the content stands where it would without.
    const QMargins glow = ui::buttonShadowRoom(ui::ButtonSize::large);
    auto* main = new QHBoxLayout(this);
    // The row is centred, so the margin above and below shows only in a short window, which
    // needs the room more.
    main->setContentsMargins(std::max(0, 32 - glow.left()), 24, 32, 24);
    main->setSpacing(0);

    auto* hero = new QWidget;
    // The cap applies to the column with its glow room, so both sides are added to leave the
    // content its full 460.
    hero->setMaximumWidth(460 + glow.left() + glow.right());
    auto* heroColumn = new QVBoxLayout(hero);
    heroColumn->setContentsMargins(glow.left(), glow.top(), glow.right(), glow.bottom());
    heroColumn->setSpacing(24);
    auto* text = new QVBoxLayout;
    text->setSpacing(12);
    text->addWidget(
        new ui::AppLabel(say("nav.smartScan"), ui::AppFont::eyebrow(), P::accentConfirmDeep));
    QFont display = ui::AppFont::display();
    display.setLetterSpacing(QFont::AbsoluteSpacing, -2);
    text->addWidget(wrapped(say("smart.idleTitle"), display, P::textPrimary));
    text->addWidget(wrapped(say("smart.idleDetail"), ui::AppFont::lead(), P::textSecondary));
    heroColumn->addLayout(text);
    // In a narrow window the note goes under the button rather than hold the column wide.
    auto* action = new ui::WrapLayout(16);
    auto* start = new ui::ConfirmButton(say("smart.start"), false, ui::ButtonSize::large,
                                        [this] { store_.scan(); });
    start->setObjectName(QStringLiteral("smartScan.start"));
    start->setAccessibleName(say("smart.start"));
    // Return on the main keyboard and Enter on the keypad are different keys in Qt, so each needs
    // its own shortcut.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, this, [this] { store_.scan(); });
    }
    action->addWidget(start);
    action->addWidget(
        new ui::AppLabel(say("smart.duration"), ui::AppFont::body(), P::textSecondary));
    heroColumn->addLayout(action);

    auto* panel = new ui::SurfaceBox(ui::Surface::glassy(20));
    panel->setMaximumWidth(460);
    auto* checks = new QVBoxLayout(panel);
    checks->setContentsMargins(8, 8, 8, 8);
    checks->setSpacing(0);
    auto* heading =
        new ui::AppLabel(say("smart.checksTitle"), ui::AppFont::eyebrow(), P::textSecondary);
    heading->setContentsMargins(16, 12, 16, 12);
    checks->addWidget(heading);
    for (Part p : SmartScanStore::allParts)
        checks->addWidget(new CheckLine(p));
    freeRow_ = new ui::SurfaceBox(ui::Surface::filled(P::bgHover, 16));
    auto* freeColumn = new QVBoxLayout(freeRow_);
    freeColumn->setContentsMargins(12, 12, 12, 12);
    freeColumn->setSpacing(4);
    auto* freeLine = new QHBoxLayout;
    freeColumn->addLayout(freeLine);
    // Two fallbacks are needed: the name callback may not be set at all, and when it is set it may
    // still return no name.
    freeLine->addWidget(new ui::AppLabel(store_.volume().name
                                             ? store_.volume().name().value_or(say("smart.disk"))
                                             : say("smart.disk"),
                                         ui::AppFont::body(), P::textSecondary));
    freeLine->addStretch(1);
    QFont bold = ui::AppFont::body();
    bold.setBold(true);
    free_ = new ui::AppLabel(QString(), bold, P::textPrimary);
    freeLine->addWidget(free_);
    // The Clean screen's line, from the same record: whichever screen cleaned last.
    lastClean_ = new ui::AppLabel(QString(), ui::AppFont::caption(), P::textSecondary);
    lastClean_->setObjectName(QStringLiteral("smartScan.lastCleaned"));
    freeColumn->addWidget(lastClean_);
    checks->addSpacing(4);
    checks->addWidget(freeRow_);

    // Squeezed, the panel's lines would wrap until it outgrew the window's height: the hero
    // column and the room between the two give way first.
    panel->setMinimumWidth(panel->sizeHint().width());
    main->addStretch(1);
    main->addWidget(hero, 0, Qt::AlignVCenter);
    // The gap is 72 when there is room: 32 shared between this spacing and the column's glow, and
    // 40 from the spacer below. That spacer may shrink to nothing, which leaves 32 in a narrow
    // window.
    main->addSpacing(std::max(0, 32 - glow.right()));
    main->addSpacerItem(new QSpacerItem(72 - 32, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    main->addWidget(panel, 0, Qt::AlignVCenter);
    main->addStretch(1);

    // The style of the next scans: one locked, or a new one each time.
    if (!ui::AppEnvironment::staticRendering(this)) {
        menu_ = new ui::GlassMenu(
            QStringLiteral("sparkles"), say("smart.style.menu"),
            [this](QMenu* menu) {
                // An exclusive action group is Qt's default, so the entries behave as one choice
                // and ticking one clears the others.
                auto* group = new QActionGroup(menu);
                auto add = [&](const QString& value) {
                    const QString entry = QStringLiteral("smart.style.") + value;
                    auto* a = menu->addAction(L::text(entry));
                    a->setCheckable(true);
                    a->setActionGroup(group);
                    const auto locked = store_.lockedStyle();
                    // No locked style means a new one each time, so the "random" entry carries the
                    // tick in that case.
                    a->setChecked(locked ? SmartScanStore::rawValue(*locked) == value
                                         : value == "random");
                    // The value is captured by copy because the handler runs after this function,
                    // and the string it was passed, are gone.
                    connect(a, &QAction::triggered, this, [this, value] {
                        store_.setLockedStyle(SmartScanStore::styleFromRaw(value));
                    });
                };
                add(QStringLiteral("random"));
                menu->addSeparator();
                for (auto s : SmartScanStore::allStyles)
                    add(SmartScanStore::rawValue(s));
            },
            this);
        menu_->setObjectName(QStringLiteral("smartScan.styleMenu"));
        // A star alone does not say it picks the scan's animation: the words stand beside it.
        styleLabel_ = new ui::AppLabel(say("smart.style.menu"), ui::AppFont::caption(),
                                       P::textSecondary, this);
        styleLabel_->setBuddy(menu_);
    }
    refresh();
}

// Hiding the row also hides the last-clean line, which sits inside it. That line's text is still
// set, so it is right when the row comes back.
void SmartScanIdle::refresh() {
    const auto& volume = store_.volume();
    const auto free = CleanScreenModel::freeNow(volume, std::nullopt, store_.freeBytes());
    freeRow_->setVisible(free.has_value());
    if (free)
        free_->setText(L::format(QStringLiteral("smart.free"), ui::SizeText::format(*free)));
    // As with the name, the callback may be unset; that is passed on as no last clean.
    lastClean_->setText(
        CleanScreenModel::lastCleanedLine(volume.lastClean ? volume.lastClean() : std::nullopt));
}

void SmartScanIdle::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The menu and its label are in no layout, so they are placed by hand on each resize. In a
    // window 1000 wide a menu of 40 goes to x = 928, and the label ends 8 points before it at 920.
    // The menu must be sized and moved first, since the label is placed from it. Raising both
    // keeps them above the laid-out widgets.
    if (menu_) {
        menu_->adjustSize();
        menu_->move(width() - 32 - menu_->width(), 24);
        menu_->raise();
        styleLabel_->adjustSize();
        styleLabel_->move(menu_->x() - 8 - styleLabel_->width(),
                          menu_->y() + (menu_->height() - styleLabel_->height()) / 2);
        styleLabel_->raise();
    }
}

// ---- cleaning -------------------------------------------------------------------------------

SmartScanCleaning::SmartScanCleaning(SmartScanStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    // Stacks the ring, the step line and the section line between two stretches, so the group
    // stays in the middle of the page. The labels start empty and get their text from refresh().
    setObjectName(QStringLiteral("SmartScanCleaning"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(32, 0, 32, 0);
    page->setSpacing(24);
    page->addStretch(1);

    sweep_ = new ui::SweepVortex({}, true);
    // The ring may be squeezed to 160 points and grow to 440; the centre content has to work
    // across that whole range.
    sweep_->setMinimumSize(160, 160);
    sweep_->setMaximumSize(440, 440);
    // The figure sits in the ring's centre disc, which the sweep keeps its content within; a
    // figure too wide for the disc shrinks to fit it.
    auto* centre = new QWidget;
    auto* stack = new QVBoxLayout(centre);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(2);
    stack->addStretch(1);
    freed_ = new StageText(ui::AppFont::stat(), P::textPrimary, StageText::Change::count);
    freed_->setAlignment(Qt::AlignCenter);
    // Digits of equal width keep the centred figure from jittering as it counts up.
    freed_->setTabularDigits(true);
    freed_->setMinScale(kFreedMinScale);
    freed_->setObjectName(QStringLiteral("smartScan.freed"));
    auto* word = new ui::AppLabel(say("clean.freedWord"), ui::AppFont::caption(), P::textSecondary);
    word->setAlignment(Qt::AlignCenter);
    stack->addWidget(freed_);
    stack->addWidget(word);
    stack->addStretch(1);
    sweep_->setContent(centre);
    page->addWidget(sweep_, 0, Qt::AlignHCenter);

    step_ = new ui::AppLabel(QString(), ui::AppFont::eyebrow(), P::accentConfirm);
    step_->setAlignment(Qt::AlignCenter);
    QFont headline = ui::AppFont::headline();
    headline.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    section_ = new ui::AppLabel(QString(), headline, P::textPrimary);
    section_->setAlignment(Qt::AlignCenter);
    page->addWidget(step_);
    page->addWidget(section_);
    page->addStretch(1);

    // The current arc grows with time since its step began, four times a second.
    tick_.setInterval(250);
    connect(&tick_, &QTimer::timeout, this, [this] { refresh(); });
    // With reduced motion or static rendering there is no timer, so this screen changes only when
    // refresh() is called from outside.
    if (!ui::AppAppearance::reduceMotion() && !ui::AppEnvironment::staticRendering(this))
        tick_.start();
    refresh();
}

// Reads everything afresh from the store, so it can be called at any time and as often as needed.
// The time comes from the store's clock, the same one that stamped the start of the step, so the
// two can be compared.
void SmartScanCleaning::refresh() {
    const bool still =
        ui::AppAppearance::reduceMotion() || ui::AppEnvironment::staticRendering(this);
    const QDateTime now = store_.clock().now();
    // When motion is off the arcs are worked out for the moment stillMoment gives, in place of the
    // current time.
    sweep_->setSteps(SSM::sweepSteps(store_, still ? SSM::stillMoment(store_, now) : now));
    const QString freed = ui::SizeText::format(store_.freedBytes());
    freed_->setText(freed);
    sweep_->setAccessibleName(freed + u' ' + say("clean.freedWord"));
    step_->setText(SSM::stepLine(store_));
    // No part is being cleaned before the first step and after the last, so the colour falls back
    // to that of the clean part.
    step_->setColor(SSM::tint(store_.cleaningPart().value_or(Part::clean)));
    // The store clears the section at the start of each step, so the general text shows until the
    // engine names the first one.
    section_->setText(store_.currentSection().value_or(say("smart.cleaning")));
}

// ---- done -----------------------------------------------------------------------------------

SmartScanDone::SmartScanDone(SmartScanStore& store, std::function<void()> onHistory,
                             QWidget* parent)
    : QWidget(parent) {
    // Takes a snapshot of the finished run: the sections below appear only when the store has
    // something for them, so a full clean with nothing skipped shows little more than the figure,
    // the legend and the disk. The button and key handlers keep a reference to the store.
    setObjectName(QStringLiteral("SmartScanDone"));
    auto* content = new QWidget;
    // The cap includes the 32-point margins set below, so the content itself gets
    // kDoneColumnWidth, 456 points.
    content->setMaximumWidth(kDoneColumnWidth + 64);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(32, 48, 32, 48);
    v->setSpacing(32);
    v->addWidget(new ui::CheckBadge(P::accentConfirm, 64), 0, Qt::AlignHCenter);

    auto* headline = new QVBoxLayout;
    headline->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    QFont display = ui::AppFont::display();
    display.setLetterSpacing(QFont::AbsoluteSpacing, -2);
    auto* freed =
        new ui::AppLabel(ui::SizeText::format(store.freedBytes()), display, P::textPrimary);
    freed->setObjectName(QStringLiteral("smartScan.doneFreed"));
    line->addStretch(1);
    line->addWidget(freed);
    line->addWidget(new ui::AppLabel(say("clean.freedWord"), display, P::textSecondary));
    line->addStretch(1);
    headline->addLayout(line);
    // With nothing freed, the note about permanent removal would have nothing to refer to.
    if (store.freedBytes() > 0) {
        auto* note = new ui::AppLabel(say("clean.removedPermanently"), ui::AppFont::body(),
                                      P::textSecondary);
        note->setAlignment(Qt::AlignCenter);
        headline->addWidget(note);
    }
    v->addLayout(headline);

    const auto shown = SSM::donePartsShown(store);
    if (!shown.empty()) {
        auto* legend = new QWidget;
        legend->setObjectName(QStringLiteral("smartScan.whatWent"));
        legend->setAccessibleName(say("smart.whatWent"));
        std::vector<ui::LegendItem*> items;
        // Starts one spacing below zero because the loop adds a spacing per item, one more than
        // there are gaps. Three items of 100 give -24 + 3 * 124 = 348, which is 300 plus two gaps.
        int needed = -kDoneLegendSpacing;
        for (Part p : shown) {
            // Optimize is shown by the number of tasks run, the others by size. The at() call
            // throws for a part without an entry, so donePartsShown must list such a part only
            // when it is in freedByPart.
            const QString value =
                p == Part::optimize
                    ? L::format(QStringLiteral("smart.tasksRun %lld"), store.tasksRun())
                    : ui::SizeText::format(store.freedByPart().at(p));
            items.push_back(new ui::LegendItem(SSM::title(p), value, SSM::tint(p), false));
            needed += items.back()->sizeHint().width() + kDoneLegendSpacing;
        }
        // Squeezed into one row, four parts would cut their figures short: two rows instead.
        const std::size_t perRow =
            needed > kDoneColumnWidth ? (items.size() + 1) / 2 : items.size();
        auto* rows = new QVBoxLayout(legend);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        for (std::size_t i = 0; i < items.size(); i += perRow) {
            auto* h = new QHBoxLayout;
            h->setSpacing(kDoneLegendSpacing);
            h->addStretch(1);
            // The second row may be shorter than the first, so the end is held to the number of
            // items.
            for (std::size_t k = i; k < std::min(items.size(), i + perRow); ++k)
                h->addWidget(items[k]);
            h->addStretch(1);
            rows->addLayout(h);
        }
        v->addWidget(legend);
    }
    // A ticked task that did not run says so, and why, in full.
    if (!store.tasksNotRun().empty()) {
        auto* lines = new QVBoxLayout;
        lines->setSpacing(4);
        for (const auto& task : store.tasksNotRun()) {
            auto* line = new ui::AppLabel(task.title + QStringLiteral(" \u00b7 ") + task.reason,
                                          ui::AppFont::caption(), P::textSecondary);
            line->setObjectName(QStringLiteral("smartScan.taskNotRun"));
            line->setWordWrap(true);
            line->setAlignment(Qt::AlignCenter);
            lines->addWidget(line);
        }
        v->addLayout(lines);
    }

    // When no disk figures can be worked out, the bar and its caption are both left out.
    if (const auto figures = CleanScreenModel::doneDisk(SSM::spaceNow(store))) {
        auto* disk = new QVBoxLayout;
        disk->setSpacing(8);
        const ui::ColorPair freedTint = P::accentConfirm.opacity(0.45);
        // Used and freed space are drawn side by side on one scale, with span as the full width.
        // The freed piece is a paler tint of the usual bar colour, and the used piece turns to the
        // danger colour when the disk counts as full.
        disk->addWidget(new ui::ShareBar(
            {{QStringLiteral("used"), figures->full ? P::accentDanger : P::accentConfirm,
              double(figures->used), true},
             {QStringLiteral("freed"), freedTint, double(store.freedBytes()), true}},
            8, double(figures->span)));
        auto* caption = new QHBoxLayout;
        caption->addWidget(new ui::AppLabel(store.volume().name
                                                ? store.volume().name().value_or(say("smart.disk"))
                                                : say("smart.disk"),
                                            ui::AppFont::body(), P::textSecondary));
        caption->addStretch(1);
        QFont semi = ui::AppFont::body();
        semi.setWeight(QFont::DemiBold);
        caption->addWidget(new ui::AppLabel(
            L::format(QStringLiteral("smart.free"), ui::SizeText::format(figures->free)), semi,
            P::textPrimary));
        caption->addWidget(new ui::AppLabel(
            L::format(QStringLiteral("clean.ofTotal"), ui::SizeText::format(figures->total)),
            ui::AppFont::body(), P::textSecondary));
        disk->addLayout(caption);
        v->addLayout(disk);
    }

    // The outcome is set only by endClean, so a clean in which every part finished has none and
    // shows no notice.
    if (const auto& outcome = store.cleanOutcome()) {
        PartialCleanNotice notice;
        // The result is dereferenced without a test, so reasonFromRaw has to know the raw value of
        // every CleanOutcome reason. A reason added to the store must be added there too.
        notice.reason =
            *PartialCleanNotice::reasonFromRaw(SmartScanStore::rawValue(outcome->reason));
        for (Part p : outcome->finished)
            notice.finished << SSM::title(p);
        for (Part p : outcome->unfinished)
            notice.unfinished << SSM::title(p);
        auto* box = new ui::NoticeBox(notice.text(), notice.kind() == PartialCleanNotice::Kind::info
                                                         ? ui::NoticeBox::Kind::info
                                                         : ui::NoticeBox::Kind::warning);
        box->setObjectName(QStringLiteral("smartScan.partialNotice"));
        v->addWidget(box);
    }

    // The store keeps skipped paths as standard strings, so they are converted for the card here.
    // A missing detail stays missing and is not turned into an empty text.
    if (!store.skipped().empty()) {
        QList<SkippedEntry> entries;
        for (const auto& s : store.skipped())
            entries.append(
                {QString::fromStdString(s.path), QString::fromStdString(s.reason),
                 s.detail ? std::optional(QString::fromStdString(*s.detail)) : std::nullopt});
        v->addWidget(new SkippedCard(
            L::format(QStringLiteral("clean.leftInPlace %lld"), qint64(entries.size())), entries,
            [](const QString& p) { return abbreviateHomePath(p); }, std::nullopt));
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    // An empty callback means the shell cannot open the history, so the button is left out.
    if (onHistory) {
        auto* history =
            new ui::SecondaryButton(say("history.view"), ui::ButtonSize::large, onHistory);
        history->setAccessibleName(say("history.view"));
        buttons->addWidget(history);
    }
    // Pressing the button and a key in quick succession is harmless: dismissDone() does nothing
    // once the store has left the done phase.
    auto* done = new ui::SecondaryButton(say("smart.doneButton"), ui::ButtonSize::large,
                                         [&store] { store.dismissDone(); });
    done->setObjectName(QStringLiteral("smartScan.doneButton"));
    done->setAccessibleName(say("smart.doneButton"));
    buttons->addWidget(done);
    buttons->addStretch(1);
    v->addLayout(buttons);
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // Passing this as the context drops the connection when the screen is destroyed, so the
        // handler does not outlive it.
        connect(shortcut, &QShortcut::activated, this, [&store] { store.dismissDone(); });
    }

    // The content has a maximum width, so it sits in a holder with a stretch on either side. The
    // holder fills the scroll view and the spare width is split evenly, which keeps the column in
    // the middle.
    auto* holder = new QWidget;
    auto* centred = new QHBoxLayout(holder);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addStretch(1);
    centred->addWidget(content);
    centred->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ui::AppScrollView(16, holder));
}

}  // namespace tovra::kit
