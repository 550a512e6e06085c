#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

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
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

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
        const int row = grid_->rowCount();
        auto* label = new AppLabel(caption, AppFont::caption(), AppPalette::textSecondary, this);
        label->setWordWrap(false);
        grid_->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid_->addWidget(widget, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        return widget;
    }
    void setStaticRendering(bool) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), AppPalette::bgContent.resolve(this));
    }

  private:
    QGridLayout* grid_;
};

QWidget* row(std::initializer_list<QWidget*> widgets) {
    auto* holder = new QWidget();
    auto* h = new QHBoxLayout(holder);
    // Room below for the shadows of large buttons, which Qt draws inside the parent.
    h->setContentsMargins(0, 0, 0, 14);
    h->setSpacing(12);
    for (QWidget* w : widgets) {
        h->addWidget(w);
    }
    return holder;
}

void hover(QWidget* w) {
    QEnterEvent enter(QPointF(w->width() / 2.0, w->height() / 2.0), QPointF(), QPointF());
    QCoreApplication::sendEvent(w, &enter);
}

void press(QWidget* w) {
    QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
}

class Screenshots : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        AppAppearance::shared().setAppearanceSetting(GetParam() ? AppearanceSetting::dark
                                                                : AppearanceSetting::light);
    }
    void TearDown() override {
        AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);
    }
    QString suffix() const { return GetParam() ? "dark" : "light"; }

    void shoot(QWidget* page, const QString& name) {
        page->resize(page->sizeHint());  // adjustSize would cap it to the small offscreen screen
        page->show();
        QTest::qWait(450);  // let hover and press animations settle
        const QString path = WidgetSnapshot::save(page, name + "-" + suffix());
        ASSERT_FALSE(path.isEmpty());
        EXPECT_GT(QFileInfo(path).size(), 1000);
    }
};

TEST_P(Screenshots, ButtonsAndStates) {
    Gallery page;
    page.add("Primary", row({new PrimaryButton("Get Started", nullptr)}));
    page.add("Secondary", row({new SecondaryButton("Cancel", ButtonSize::regular, nullptr),
                               new SecondaryButton("Later", ButtonSize::large, nullptr),
                               new SecondaryButton("Skip", ButtonSize::bar, nullptr)}));
    page.add("Confirm", row({new ConfirmButton("Clean", false, ButtonSize::regular, nullptr),
                             new ConfirmButton("Clean 4.2 GB", false, ButtonSize::large, nullptr),
                             new ConfirmButton("Cleaning", true, ButtonSize::large, nullptr)}));
    page.add(
        "Danger",
        row({new DangerButton("Delete", ButtonSize::regular, AlreadyConfirmed{}, nullptr),
             new DangerButton("Move to Trash", ButtonSize::bar, AlreadyConfirmed{}, nullptr)}));
    auto* disabledPrimary = new PrimaryButton("Disabled", nullptr);
    disabledPrimary->setEnabled(false);
    auto* disabledLarge = new ConfirmButton("Disabled large", false, ButtonSize::large, nullptr);
    disabledLarge->setEnabled(false);
    page.add("Disabled", row({disabledPrimary, disabledLarge}));
    auto* pressedLarge = new ConfirmButton("Pressed", false, ButtonSize::large, nullptr);
    auto* pressedGlass = new SecondaryButton("Pressed", ButtonSize::regular, nullptr);
    page.add("Pressed", row({pressedLarge, pressedGlass}));
    auto* barOverride =
        row({new PrimaryButton("Primary", nullptr),
             new SecondaryButton("Secondary", ButtonSize::large, nullptr),
             new DangerButton("Danger", ButtonSize::regular, AlreadyConfirmed{}, nullptr)});
    AppEnvironment::setButtonSizeOverride(barOverride, ButtonSize::bar);
    page.add("Bar override", barOverride);
    auto* glassOff = row({new SecondaryButton("Reduced glass", ButtonSize::regular, nullptr),
                          new GlassPillButton("Pill", "gearshape"_sym, false, nullptr)});
    AppEnvironment::setReduceGlass(glassOff, true);
    page.add("Reduce glass", glassOff);
    page.show();
    press(pressedLarge);
    press(pressedGlass);
    shoot(&page, "buttons");
    QTest::mouseRelease(pressedLarge, Qt::LeftButton);
    QTest::mouseRelease(pressedGlass, Qt::LeftButton);
}

TEST_P(Screenshots, PillsCirclesChipsAndToggles) {
    Gallery page;
    page.add("Glass pills", row({new GlassPillButton("Sort", {}, false, nullptr),
                                 new GlassPillButton("Filter", "gearshape"_sym, true, nullptr),
                                 new GlassPillMenu("View", "ellipsis"_sym, "View options",
                                                   [](QMenu* m) { m->addAction("List"); }),
                                 new GlassSwitchPill("Hidden files", "folder"_sym, true)}));
    auto* hovered = new GlassIconButton("trash"_sym, "Delete", nullptr);
    auto* pressedCircle = new GlassIconButton("arrow.clockwise"_sym, "Refresh", nullptr);
    auto* disabledCircle = new GlassIconButton("gearshape"_sym, "Settings", nullptr);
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
    page.add("Switch: off, on, pressed",
             row({new AppSwitch("a", false), new AppSwitch("b", true), pressedSwitch}));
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
        entrances.push_back(StaggeredAppear::attach(card, int(entrances.size()), 12));
    }
    page.add("Cards: rest, lifted", row({restingCard, liftedCard}));
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return entrances.back()->isShown(); }, 5000));
    QTest::qWait(700);  // the entrance spring settles
    hover(liftedCard);
    hover(hovered);
    press(pressedCircle);
    press(pressedSwitch);
    shoot(&page, "pills-chips-toggles");
    QTest::mouseRelease(pressedCircle, Qt::LeftButton);
    QTest::mouseRelease(pressedSwitch, Qt::LeftButton);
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
    grid->setFixedSize(300, grid->heightForWidth(300));
    page.add("Image choice", grid);
    page.show();
    shoot(&page, "data-rows-fields");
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
    ConfirmDialog danger(content, nullptr, nullptr);
    shoot(&danger, "confirm-danger");
    ConfirmDialogContent restore{"Restore 2 items?",
                                 "They go back where they were.",
                                 {},
                                 std::nullopt,
                                 "Restore",
                                 "Cancel",
                                 "+%1",
                                 ConfirmDialogContent::Tone::confirm};
    ConfirmDialog confirm(restore, nullptr, nullptr);
    shoot(&confirm, "confirm-restore");
}

INSTANTIATE_TEST_SUITE_P(Appearance, Screenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tovra::ui
