/*
 * Renders pages of controls to image files, in light and in dark, and reads pixels back to check
 * colours, contrast and shadows. A screenshot test builds its page, puts some controls into hover
 * or press, and calls shoot, which saves the picture and loads it again. It then samples points
 * with shotColor and compares them through LooksLike with colours worked out from the palette and
 * the control styles. The appearance is a shared setting, so the fixture sets it before the page
 * is built and puts it back afterwards. A separate test compares the saved files with a direct
 * rendering.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <cstdlib>

#include "app/ui/controls/AppSwitch.h"
#include "app/ui/controls/AppToggle.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/FilterChips.h"
#include "app/ui/controls/GlassCircleButton.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/ImageChoiceGrid.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/PathListEditor.h"
#include "app/ui/controls/ScanButton.h"
#include "app/ui/controls/SliderRow.h"
#include "app/ui/controls/SwitchRow.h"
#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/feedback/ChaseDots.h"
#include "app/ui/feedback/StatusChip.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/motion/CardMotion.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/search/SearchField.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

// Colours in failure messages as #aarrggbb.
inline void PrintTo(const QColor& color, std::ostream* os) {
    *os << color.name(QColor::HexArgb).toStdString();
}

namespace tovra::ui {
namespace {

// A rounded square of 96 with a margin of 8 on each side makes 112. The margin and the corners
// stay transparent, so whatever lies behind the picture shows there.
QImage swatch(QColor color) {
    QImage image(112, 112, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(8, 8, 96, 96), 22, 22);
    return image;
}

// One gallery page with a caption column and a control column.
class Gallery : public QWidget {
  public:
    Gallery() {
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(24, 24, 24, 24);
        grid_->setHorizontalSpacing(20);
        grid_->setVerticalSpacing(14);
        setStaticRendering(false);
    }
    template <typename W>
    W* add(const QString& caption, W* widget) {
        // An empty QGridLayout already reports one row, so the first control lands in row 1 and
        // row 0 stays empty. Later calls append below.
        const int row = grid_->rowCount();
        auto* label = new AppLabel(caption, AppFont::caption(), AppPalette::textSecondary, this);
        label->setWordWrap(false);
        QWidget* captionCell = label;
        if (widget->layout() != nullptr) {
            // Level with the controls, whatever room their row leaves above and below them.
            const QMargins room = widget->layout()->contentsMargins();
            captionCell = new QWidget(this);
            auto* v = new QVBoxLayout(captionCell);
            // Copying only the top and bottom margins keeps the caption level when they differ.
            // With 10 above and 30 below, the middle of the controls lies 10 above the middle of
            // the cell, and the caption moves up by the same 10.
            v->setContentsMargins(0, room.top(), 0, room.bottom());
            v->addWidget(label, 0, Qt::AlignRight);
        }
        grid_->addWidget(captionCell, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid_->addWidget(widget, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        return widget;
    }
    void setStaticRendering(bool) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        // The colour is resolved at each paint, so the page follows the appearance in force. It is
        // the same palette entry that background() in the fixture returns, which the tests rely on
        // when they compare a pixel with the bare page.
        QPainter(this).fillRect(rect(), AppPalette::bgContent.resolve(this));
    }

  private:
    QGridLayout* grid_;
};

// Controls side by side. Rows of buttons leave room for the shadows of large ones, which Qt
// draws only inside the parent.
QWidget* row(std::initializer_list<QWidget*> widgets, QMargins room = {}) {
    // The holder starts without a parent and gets one when Gallery::add puts it into the grid.
    // Until then the caller owns it, together with the widgets that the layout moves into it.
    auto* holder = new QWidget();
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(room);
    h->setSpacing(12);
    for (QWidget* w : widgets) {
        h->addWidget(w);
    }
    return holder;
}

// Snapshots are rendered at twice the widget scale.
constexpr qreal kShotScale = 2.0;

// The colour a snapshot of `page` shows at a point given in the coordinates of `control`.
QColor shotColor(const QImage& shot, const QWidget* page, const QWidget* control, QPointF at) {
    // The point is in widget units and may lie outside the control, which is how the shadows are
    // sampled, but it has to stay inside the page. It is scaled only after the mapping: (24.5, 30)
    // on the page becomes pixel (49, 60).
    const QPointF p = QPointF(control->mapTo(page, QPoint(0, 0))) + at;
    return shot.pixelColor(QPoint(qFloor(p.x() * kShotScale), qFloor(p.y() * kShotScale)));
}

// The largest difference in a single channel, with alpha ignored: (10, 20, 30) and (12, 15, 30)
// are 5 apart.
int channelDistance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

MATCHER_P(LooksLike, expected, "") {
    // A few steps per channel are allowed for rounding when translucent colours are blended. A
    // wider tolerance would start to accept neighbouring greys.
    return channelDistance(arg, expected) <= 3;
}

// A point inside a kit button's fill that no title reaches: halfway into the left padding.
QPointF fillPoint(const KitButton* b) {
    // Uses the effective size, not the one given to the constructor, so the point follows a size
    // override set on a parent. A padding of 16 and a height of 40 give (8, 20).
    return {buttonMetrics(b->effectiveSize()).paddingX / 2, b->height() / 2.0};
}

QColor fillOf(const KitButton* b, bool dark) {
    // std::get throws if the button has another style, so call this only for buttons with a
    // FilledStyle. Enabled and loading are read from the button at the time of the call, so its
    // state must still be the one in the picture.
    return filledColors(std::get<FilledStyle>(b->style()), b->effectiveSize(), false,
                        b->isEnabled(), b->isLoading(), dark)
        .fill;
}

// `top` drawn over an opaque `bottom`.
QColor over(QColor top, QColor bottom) {
    const qreal opacity = top.alphaF();
    // Each channel is weighted by the opacity: 200 at 0.25 over 100 gives 50 + 75 = 125. The
    // result is opaque, like the pixels of the page it is compared with.
    auto mix = [&](int a, int b) { return qRound(a * opacity + b * (1 - opacity)); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                  mix(top.blue(), bottom.blue()));
}

void hover(QWidget* w) {
    // The event goes straight to the widget, so no real pointer is needed and the result does not
    // depend on where the cursor happens to be. The last two positions, in the window and on the
    // screen, are left at zero.
    QEnterEvent enter(QPointF(w->width() / 2.0, w->height() / 2.0), QPointF(), QPointF());
    QCoreApplication::sendEvent(w, &enter);
}

// Leaves the button held down, so that the pressed look lasts through the snapshot. The caller has
// to release it after shoot.
void press(QWidget* w) {
    QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
}

// The parameter is true for dark and false for light. It drives the appearance setting, the file
// names and the expected colours, so these cannot drift apart within a test.
class Screenshots : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        testing::watchFocus();
        AppAppearance::shared().setAppearanceSetting(GetParam() ? AppearanceSetting::dark
                                                                : AppearanceSetting::light);
    }
    void TearDown() override {
        // The setting is shared by the whole process; without this, tests that run later would
        // inherit the last appearance.
        AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);
    }
    QString suffix() const { return GetParam() ? "dark" : "light"; }
    bool dark() const { return GetParam(); }
    QColor background() const { return AppPalette::bgContent.resolve(dark()); }

    // Writes the snapshot and gives back the image as written, for the tests to read colours.
    QImage shoot(QWidget* page, const QString& name) {
        page->resize(page->sizeHint());  // adjustSize would cap it to the small offscreen screen
        page->show();
        // The wait runs the event loop, which animations and pending layout work need to advance;
        // a plain sleep would freeze them.
        QTest::qWait(450);  // let hover and press animations settle
        // The suffix keeps the light and dark runs from overwriting each other's picture.
        const QString path = WidgetSnapshot::save(page, name + "-" + suffix());
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot be
        // used in a function that returns an image.
        EXPECT_FALSE(path.isEmpty());
        QImage shot(path);
        // Catches a snapshot at the wrong scale, which would shift the points read by shotColor: a
        // page of 300 by 200 has to give 600 by 400 pixels.
        EXPECT_EQ(shot.size(), page->size() * kShotScale);
        testing::expectGoodLooks(shot, page, kShotScale, name + "-" + suffix());
        return shot;
    }
};

// The file holds the picture as rendered, at 2× and at 1×: colours, byte order and all.
TEST(WidgetSnapshotFile, ReadsBackAsTheRenderedPicture) {
    QLabel page("Ab");
    // Fixed colours make the picture independent of the appearance setting, which this test does
    // not touch.
    page.setStyleSheet("background: #1a6b3c; color: #f0c419;");
    page.resize(60, 24);
    const QString path = WidgetSnapshot::save(&page, "snapshot-file-check");
    ASSERT_FALSE(path.isEmpty());
    const QString oneX = QString(path).replace(".png", "@1x.png");
    for (const auto& [file, ratio] : {std::pair{path, 2.0}, std::pair{oneX, 1.0}}) {
        // Comparing two images with == also compares their pixel formats, and a loaded file may
        // come in another one, so the picture is converted first.
        const QImage written = QImage(file).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage rendered = WidgetSnapshot::render(&page, ratio);
        // Stops at a size mismatch, so that a wrong scale is reported as such and not as a
        // difference in colour.
        ASSERT_EQ(written.size(), rendered.size()) << file.toStdString();
        EXPECT_TRUE(written == rendered) << file.toStdString();
    }
}

TEST_P(Screenshots, ButtonsAndStates) {
    // Every row in this test gets the room of the large size, even one without large buttons, so
    // no shadow is cut off at the edge of its holder.
    auto buttonRow = [](std::initializer_list<QWidget*> widgets) {
        return row(widgets, buttonShadowRoom(ButtonSize::large));
    };
    // The page lives on the stack and its layout adopts the widgets added below, so they are
    // deleted with it and the pointers kept here stay valid to the end of the test.
    Gallery page;
    auto* primary = new PrimaryButton("Get Started", nullptr);
    page.add("Primary", buttonRow({primary}));
    page.add("Secondary", buttonRow({new SecondaryButton("Cancel", ButtonSize::regular, nullptr),
                                     new SecondaryButton("Later", ButtonSize::large, nullptr),
                                     new SecondaryButton("Skip", ButtonSize::bar, nullptr)}));
    auto* confirm = new ConfirmButton("Clean", false, ButtonSize::regular, nullptr);
    auto* confirmLarge = new ConfirmButton("Clean 4.2 GB", false, ButtonSize::large, nullptr);
    auto* busy = new ConfirmButton("Cleaning", true, ButtonSize::large, nullptr);
    page.add("Confirm", buttonRow({confirm, confirmLarge, busy}));
    auto* danger = new DangerButton("Delete", ButtonSize::regular, AlreadyConfirmed{}, nullptr);
    auto* dangerBar =
        new DangerButton("Move to Trash", ButtonSize::bar, AlreadyConfirmed{}, nullptr);
    page.add("Danger", buttonRow({danger, dangerBar}));
    auto* disabledPrimary = new PrimaryButton("Disabled", nullptr);
    disabledPrimary->setEnabled(false);
    auto* disabledLarge = new ConfirmButton("Disabled large", false, ButtonSize::large, nullptr);
    disabledLarge->setEnabled(false);
    page.add("Disabled", buttonRow({disabledPrimary, disabledLarge}));
    auto* pressedLarge = new ConfirmButton("Pressed", false, ButtonSize::large, nullptr);
    auto* pressedGlass = new SecondaryButton("Pressed", ButtonSize::regular, nullptr);
    page.add("Pressed", buttonRow({pressedLarge, pressedGlass}));
    auto* barOverride =
        buttonRow({new PrimaryButton("Primary", nullptr),
                   new SecondaryButton("Secondary", ButtonSize::large, nullptr),
                   new DangerButton("Danger", ButtonSize::regular, AlreadyConfirmed{}, nullptr)});
    // Set once on the holder and not on the buttons, which were built with different sizes, so
    // this row shows the value reaching them from their parent.
    AppEnvironment::setButtonSizeOverride(barOverride, ButtonSize::bar);
    page.add("Bar override", barOverride);
    auto* glassOff = buttonRow({new SecondaryButton("Reduced glass", ButtonSize::regular, nullptr),
                                new GlassPillButton("Pill", "gearshape"_sym, false, nullptr)});
    AppEnvironment::setReduceGlass(glassOff, true);
    page.add("Reduce glass", glassOff);
    // Showing the page lays it out. Before that the buttons have no final size, and press() would
    // aim at the middle of the wrong rectangle.
    page.show();
    press(pressedLarge);
    press(pressedGlass);
    const QImage shot = shoot(&page, "buttons");
    // Released only after the picture is taken, since the pressed look has to last through the
    // wait in shoot.
    QTest::mouseRelease(pressedLarge, Qt::LeftButton);
    QTest::mouseRelease(pressedGlass, Qt::LeftButton);

    EXPECT_THAT(shotColor(shot, &page, &page, {2, 2}), LooksLike(background()));
    // Only buttons with a FilledStyle belong here, as fillOf and the title check both take that
    // style out of the variant.
    const KitButton* filled[] = {primary, confirm, confirmLarge, busy, danger, dangerBar};
    for (const KitButton* b : filled) {
        const QColor fill = shotColor(shot, &page, b, fillPoint(b));
        EXPECT_THAT(fill, LooksLike(fillOf(b, dark()))) << b->text().toStdString();
        // The white (or, on the primary button, inverse) title is legible on what was drawn.
        const FilledStyle& style = std::get<FilledStyle>(b->style());
        // The contrast needed depends on the size and weight of the title, so it is looked up per
        // button. The ratio is taken against the sampled pixel, so it covers what was drawn and
        // not just what the palette says.
        const ButtonMetrics m = buttonMetrics(b->effectiveSize());
        EXPECT_GE(AppContrast::ratio(style.label.resolve(dark()), fill),
                  AppContrast::textMinimum(m.fontSize, m.weight >= FontWeight::bold))
            << b->text().toStdString();
    }
    // Disabled buttons are grey, not a faded colour, and their titles stay legible.
    for (const KitButton* b : {static_cast<const KitButton*>(disabledPrimary),
                               static_cast<const KitButton*>(disabledLarge)}) {
        const QColor fill = shotColor(shot, &page, b, fillPoint(b));
        // The disabled fill is blended with the page before comparing, because the picture holds
        // only the finished mix.
        EXPECT_THAT(fill, LooksLike(over(AppPalette::bgSelected.resolve(dark()), background())))
            << b->text().toStdString();
        // Saturation runs from 0 to 255, so 8 is about 3 percent: a grey to the eye, with a little
        // slack for tinted neutrals.
        EXPECT_LE(fill.hsvSaturation(), 8) << b->text().toStdString();
        EXPECT_GE(AppContrast::ratio(AppPalette::textSecondary.resolve(dark()), fill),
                  AppContrast::disabled)
            << b->text().toStdString();
    }
    // The shadows of large and bar buttons are whole: still tinted where a parent without room
    // cut them off (below a large button, right of the last button in a row).
    const std::pair<const KitButton*, QPointF> inShadow[] = {
        {confirmLarge, {confirmLarge->width() / 2.0, confirmLarge->height() + 16.0}},
        {dangerBar, {dangerBar->width() + 3.0, dangerBar->height() / 2.0 + 6}},
    };
    for (auto [b, at] : inShadow) {
        // A shadow that is cut off leaves the bare page at this point, a distance of 0.
        EXPECT_GE(channelDistance(shotColor(shot, &page, b, at), background()), 5)
            << b->text().toStdString();
    }
}

TEST_P(Screenshots, PillsCirclesChipsAndToggles) {
    Gallery page;
    page.add("Glass pills",
             row({new GlassPillButton("Sort", {}, false, nullptr),
                  new GlassPillButton("Filter", "line.3.horizontal.decrease"_sym, true, nullptr),
                  new GlassPillMenu("View", "square.grid.2x2"_sym, "View options",
                                    [](QMenu* m) { m->addAction("List"); }),
                  new GlassSwitchPill("Hidden files", "folder"_sym, true)}));
    auto* hovered = new GlassIconButton("trash"_sym, "Delete", nullptr);
    auto* pressedCircle = new GlassIconButton("arrow.clockwise"_sym, "Refresh", nullptr);
    auto* disabledCircle = new GlassIconButton("gearshape"_sym, "Settings", nullptr);
    // Disabled before the snapshot and left out of the hover and press calls below, so the row
    // shows four separate states.
    disabledCircle->setEnabled(false);
    page.add("Circle: rest, hover, pressed, disabled",
             row({new GlassIconButton("info.circle"_sym, "Info", nullptr), hovered, pressedCircle,
                  disabledCircle,
                  new GlassMenu("ellipsis"_sym, "More", [](QMenu* m) { m->addAction("One"); })}));
    page.add("Status chips",
             row({new StatusChip("Neutral", StatusChip::Kind::neutral),
                  new StatusChip("Info", StatusChip::Kind::info, "info.circle"_sym),
                  new StatusChip("Warning", StatusChip::Kind::warning),
                  new StatusChip("Danger", StatusChip::Kind::danger),
                  new StatusChip("Success", StatusChip::Kind::success, "checkmark"_sym)}));
    page.add(
        "Solid chips",
        row({new StatusChip("Info", StatusChip::Kind::info, {}, StatusChip::Style::solid),
             new StatusChip("Warning", StatusChip::Kind::warning, {}, StatusChip::Style::solid),
             new StatusChip("Danger", StatusChip::Kind::danger, {}, StatusChip::Style::solid),
             new StatusChip("Success", StatusChip::Kind::success, {}, StatusChip::Style::solid)}));
    page.add("Filter chips",
             new FilterChips(
                 {{"all", "All", 128}, {"apps", "Apps", 0}, {"large", "Large", std::nullopt}},
                 QVariant("all")));
    auto* disabledBoxOn = new TriStateCheckbox(CheckState::on, false, "x", nullptr);
    page.add("Checkbox: on, mixed, off, disabled",
             row({new TriStateCheckbox(CheckState::on, true, "a", nullptr),
                  new TriStateCheckbox(CheckState::mixed, true, "b", nullptr),
                  new TriStateCheckbox(CheckState::off, true, "c", nullptr), disabledBoxOn,
                  new TriStateCheckbox(CheckState::mixed, false, "y", nullptr),
                  new TriStateCheckbox(CheckState::off, false, "z", nullptr)}));
    auto* pressedSwitch = new AppSwitch("p", false);
    auto* switchOff = new AppSwitch("a", false);
    auto* switchOn = new AppSwitch("b", true);
    page.add("Switch: off, on, pressed", row({switchOff, switchOn, pressedSwitch}));
    auto* toggle = new AppToggle("Launch at login", QString("Start Tovra when you log in"), true);
    toggle->setMinimumWidth(360);
    page.add("Toggle", toggle);
    page.add("Toggle, no subtitle", new AppToggle("Show in menu bar", std::nullopt, false));
    // Cards with both an entrance and a hover lift: at rest, and lifted under the pointer.
    auto* restingCard = new SecondaryButton("Downloads  12.4 GB", ButtonSize::large, nullptr);
    auto* liftedCard = new SecondaryButton("Movies  48.1 GB", ButtonSize::large, nullptr);
    std::vector<StaggeredAppear*> entrances;
    for (QWidget* card : {restingCard, liftedCard}) {
        HoverLift::attach(card);
        // The size is read before the new entry is added, so the first card gets index 0 and the
        // second index 1.
        entrances.push_back(StaggeredAppear::attach(card, int(entrances.size()), 12));
    }
    // The cards have no final size yet, so the room for the lift is worked out from the size hint.
    page.add("Cards: rest, lifted",
             row({restingCard, liftedCard}, CardMotion::liftRoom(liftedCard->sizeHint())));
    page.show();
    // The last card added is the one waited for. The limit of two minutes is only a ceiling for
    // slow machines, as the wait ends as soon as the card is shown. If it never is, the test stops
    // here, since the checks below need visible cards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entrances.back()->isShown(); }, 120000));
    QTest::qWait(700);  // the entrance spring settles
    // Hover and press come after the entrance has settled, so the lift starts from a card at rest
    // and the two movements do not mix in the picture.
    hover(liftedCard);
    hover(hovered);
    press(pressedCircle);
    press(pressedSwitch);
    const QImage shot = shoot(&page, "pills-chips-toggles");
    QTest::mouseRelease(pressedCircle, Qt::LeftButton);
    QTest::mouseRelease(pressedSwitch, Qt::LeftButton);

    EXPECT_THAT(shotColor(shot, &page, &page, {2, 2}), LooksLike(background()));
    // The lifted card's shadow fades out below it, not cut flat at the edge of its row.
    {
        const QWidget* holder = liftedCard->parentWidget();
        // geometry() is relative to the parent, so the points below are given in the coordinates
        // of the holder and not of the card. bottom() is the last row inside the card, so bottom()
        // + 1 is the first one below it.
        const QRect card = liftedCard->geometry();
        if (!dark()) {  // a black shadow does not show on the dark page
            EXPECT_GE(channelDistance(shotColor(shot, &page, holder,
                                                {card.center().x() + 0.0, card.bottom() + 4.0}),
                                      background()),
                      2);
        }
        // The range runs 8 past the bottom of the holder, so a shadow cut at that edge shows up as
        // a hard step inside it.
        EXPECT_LE(shots::hardestStep(shot, &page, holder, card.center().x(), card.bottom() + 1,
                                     holder->height() + 8),
                  10);
    }
    // A switch's track beside its knob: the tint when on, the selection grey when off.
    const qreal h = switchOn->height();
    EXPECT_THAT(shotColor(shot, &page, switchOn, {h / 2, h / 2}),
                LooksLike(over(AppPalette::accentConfirmDeep.resolve(dark()), background())));
    EXPECT_THAT(shotColor(shot, &page, switchOff, {switchOff->width() - h / 2, h / 2}),
                LooksLike(over(AppPalette::bgSelected.resolve(dark()), background())));
}

TEST_P(Screenshots, DataRowsAndFields) {
    Gallery page;
    page.add(
        "SizeText",
        row({new SizeText(4'213'000'000, true, false, SizeText::Style::large, "—"),
             new SizeText(2'500'000, true, true, SizeText::Style::medium, "—"),
             new SizeText(999, true, false, SizeText::Style::small, "—"),
             new SizeText(std::nullopt, false, false, SizeText::Style::small, "Calculating…")}));
    page.add("Loaders",
             row({new ChaseLoader(24, ChaseTint::monoColor(AppPalette::textPrimary), false),
                  new ChaseLoader(24, ChaseTint::accents(), false), new CometLoader(40, false)}));
    auto* search = new SearchField("", "Search apps", "Clear");
    search->setFixedWidth(240);
    auto* searchFilled = new SearchField("node_modules", "Search", "Clear");
    searchFilled->setFixedWidth(240);
    page.add("Search", row({search, searchFilled}));
    auto* still = new SearchField("", "Search (static)", "Clear");
    still->setFixedWidth(240);
    AppEnvironment::setStaticRendering(still, true);
    page.add("Search, static", still);
    // The three buttons cover idle without progress, halfway, and running at exactly 0, which is a
    // value of its own and not the same as no progress.
    page.add("Scan button", row({new ScanButton("Scan", false, std::nullopt, 100, nullptr),
                                 new ScanButton("Scan", true, 0.5, 100, nullptr),
                                 new ScanButton("Scan", true, 0.0, 100, nullptr)}));
    auto* slider = new SliderRow(
        "Charge limit", QString("Stops charging at this level"), 80, {50, 100}, 5,
        [](double v) { return QStringLiteral("%1 %").arg(v); }, true, nullptr);
    slider->setFixedWidth(460);
    page.add("Slider row", slider);
    auto* sliderOff = new SliderRow(
        "Sailing mode", std::nullopt, 60, {0, 100}, 10,
        [](double v) { return QStringLiteral("%1 %").arg(v); }, false, nullptr);
    sliderOff->setFixedWidth(460);
    page.add("Slider row, disabled", sliderOff);
    auto* switchRow =
        new SwitchRow("System caches", QString("Rebuilt by apps when needed"), "1.24 GB",
                      "trash"_sym, AppPalette::accentInfo, true, "Include", true,
                      SwitchRow::Action{"Review", "magnifyingglass"_sym, "See files", nullptr},
                      std::nullopt, true, [] {});
    switchRow->setFixedWidth(560);
    page.add("Switch row", switchRow);
    auto* switchRowOff =
        new SwitchRow("Logs", std::nullopt, "", "folder"_sym, AppPalette::accentWarning, false,
                      "Include", false, std::nullopt, std::nullopt, false, nullptr);
    switchRowOff->setFixedWidth(560);
    page.add("Switch row, disabled", switchRowOff);
    // The last path is also in the second list, so the row mixes ordinary entries with one marked
    // there. The long path shows what the editor does with text much wider than its neighbours.
    auto* paths = new PathListEditor(
        {"/home/user/Projects", "/home/user/a/very/long/path/that/keeps/going/to/the/end/Downloads",
         "/mnt/gone"},
        {"/mnt/gone"}, {"Add Folder…", "Remove", "Missing", "No folders"}, nullptr, nullptr);
    paths->setFixedWidth(460);
    page.add("Path list", paths);
    auto* emptyPaths = new PathListEditor(
        {}, {}, {"Add Folder…", "Remove", "Missing", "No folders yet"}, nullptr, nullptr);
    emptyPaths->setFixedWidth(460);
    page.add("Path list, empty", emptyPaths);
    std::vector<ImageChoice> choices = {
        {"teal", swatch(QColor("#0BB2AC")), "Teal"},
        {"ink", swatch(QColor("#2B2E35")), "Ink"},
        {"coral", swatch(QColor("#EE3E56")), "Coral with a long name"}};
    auto* grid = new ImageChoiceGrid(choices, QVariant("ink"), 56);
    // The height of the grid depends on its width. Fixing both lets the size hint of the page,
    // which shoot uses, already count the right height.
    grid->setFixedSize(300, grid->heightForWidth(300));
    page.add("Image choice", grid);
    page.show();
    const QImage shot = shoot(&page, "data-rows-fields");

    EXPECT_THAT(shotColor(shot, &page, &page, {2, 2}), LooksLike(background()));
    // The teal swatch, whatever the appearance, at the middle of its tile's image.
    const QAbstractButton* teal = nullptr;
    // The tile is looked up by its accessible name, so the check does not depend on the order of
    // the choices. The name has to match the one given above.
    for (const auto* tile : grid->findChildren<QAbstractButton*>()) {
        if (tile->accessibleName() == "Teal") {
            teal = tile;
        }
    }
    ASSERT_NE(teal, nullptr);
    // The height of the point, (56 + 8) / 2 = 32, builds on the image size of 56 passed to the
    // grid, so the two have to change together.
    EXPECT_THAT(shotColor(shot, &page, teal, {teal->width() / 2.0, (56 + 8) / 2.0}),
                LooksLike(QColor("#0BB2AC")));
    // The slider's empty track (its far end, the value being 80 of 50…100) in this appearance's
    // colour, and its filled part legible against the page.
    const QSlider* track = slider->slider();
    // The value 80 lies (80 - 50) / (100 - 50) = 60 percent along the track. A point 12 from the
    // right end is therefore well past the knob, and one 14 from the left end well before it.
    EXPECT_THAT(shotColor(shot, &page, track, {track->width() - 12.0, track->height() / 2.0}),
                LooksLike(over(sliderLook(true, dark()).emptyTrack, background())));
    const QColor filledTrack = shotColor(shot, &page, track, {14.0, track->height() / 2.0});
    EXPECT_THAT(filledTrack, LooksLike(sliderLook(true, dark()).filledTrack));
    // The filled part is a graphic and not text, so the limit for non-text contrast applies.
    EXPECT_GE(AppContrast::ratio(filledTrack, background()), AppContrast::nonText);
}

TEST_P(Screenshots, ConfirmDialogCard) {
    ConfirmDialogContent content{
        "Move 9 items to the Trash?",
        "You can put them back from the Trash until it is emptied.",
        {"/home/user/.cache/thumbnails", "/home/user/.cache/pip",
         "/home/user/.cache/a/really/long/folder/name/that/is/cut/in/the/middle/file.bin", "/tmp/a",
         "/tmp/b", "/tmp/c", "/tmp/d", "/tmp/e", "/tmp/f"},
        QString("4.2 GB"),
        "Move to Trash",
        "Cancel",
        "+%1",
        ConfirmDialogContent::Tone::danger};
    // Both dialogs stay alive to the end of the test, because the loop below looks up their
    // buttons after the pictures are taken.
    ConfirmDialog danger(content, nullptr, nullptr);
    const QImage dangerShot = shoot(&danger, "confirm-danger");
    // The counterpart to the first card: no paths, no size and the other tone, so the card is also
    // drawn with its optional parts left out.
    ConfirmDialogContent restore{"Restore 2 items?",
                                 "They go back where they were.",
                                 {},
                                 std::nullopt,
                                 "Restore",
                                 "Cancel",
                                 "+%1",
                                 ConfirmDialogContent::Tone::confirm};
    ConfirmDialog confirm(restore, nullptr, nullptr);
    const QImage confirmShot = shoot(&confirm, "confirm-restore");

    // The action button carries the tone's fill.
    const std::pair<ConfirmDialog*, const QImage*> dialogs[] = {{&danger, &dangerShot},
                                                                {&confirm, &confirmShot}};
    for (auto [dialog, shot] : dialogs) {
        const KitButton* action = nullptr;
        for (const auto* b : dialog->findChildren<KitButton*>()) {
            // The action button is told apart by its filled style and not by its title, so the
            // same loop serves both dialogs. If there were several filled buttons, the last one
            // found would be checked.
            if (std::holds_alternative<FilledStyle>(b->style())) {
                action = b;
            }
        }
        ASSERT_NE(action, nullptr);
        // The dialog is itself the page that was shot, so the button's position is mapped straight
        // to it.
        EXPECT_THAT(shotColor(*shot, dialog, action, fillPoint(action)),
                    LooksLike(fillOf(action, dark())))
            << action->text().toStdString();
    }
}

// Runs each Screenshots test twice, first light and then dark. The lambda puts the appearance into
// the test name, where a bare index would say little in a failure report.
INSTANTIATE_TEST_SUITE_P(Appearance, Screenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tovra::ui
