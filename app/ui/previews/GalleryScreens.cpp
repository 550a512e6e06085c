/*
 * Builds four gallery pages from the kit's widgets and fixed sample data. Each constructor lays
 * out its whole page at once: three pages add their pieces to the column of GalleryPage, while
 * ScreenPiecesGallery is a plain widget that makes its own layout and keeps a backdrop behind it.
 * The helpers ahead of the pages supply the clipped frame, the colour samples, the check tree and
 * the painted Unlock button. A few controls are bound to members of their page, such as the
 * agreement, the expanded rows and the panel switch; most other callbacks are empty, so pressing
 * those controls changes nothing outside them.
 */
#include "app/ui/previews/Galleries.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QtMath>
#include <limits>

#include "app/ui/art/DragIntoListArt.h"
#include "app/ui/art/DriveAccessArt.h"
#include "app/ui/art/FrostPane.h"
#include "app/ui/art/GlassBlinds.h"
#include "app/ui/art/GlassMosaic.h"
#include "app/ui/art/GlassShelf.h"
#include "app/ui/art/IconOrbit.h"
#include "app/ui/art/LegendItem.h"
#include "app/ui/art/LiquidSphere.h"
#include "app/ui/art/MenuBarDropArt.h"
#include "app/ui/art/OrbitRings.h"
#include "app/ui/art/PrivacyShieldArt.h"
#include "app/ui/art/RadarLens.h"
#include "app/ui/art/StepSegments.h"
#include "app/ui/art/SweepVortex.h"
#include "app/ui/art/TerminalArt.h"
#include "app/ui/art/TrashDrop.h"
#include "app/ui/charts/MetricCard.h"
#include "app/ui/charts/SensorRow.h"
#include "app/ui/charts/Sparkline.h"
#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/FilterChips.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/IconCircle.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/PathListEditor.h"
#include "app/ui/controls/ScanButton.h"
#include "app/ui/controls/SelectTile.h"
#include "app/ui/controls/SwitchRow.h"
#include "app/ui/data/CountRow.h"
#include "app/ui/data/ShareBar.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/feedback/StateCard.h"
#include "app/ui/feedback/States.h"
#include "app/ui/feedback/StatusChip.h"
#include "app/ui/layout/BottomActionBar.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/ResultCard.h"
#include "app/ui/layout/ScreenHeader.h"
#include "app/ui/layout/Stage.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/lists/CheckRow.h"
#include "app/ui/lists/DisclosureRow.h"
#include "app/ui/lists/FileTable.h"
#include "app/ui/search/SearchField.h"
#include "app/ui/settings/Onboarding.h"
#include "app/ui/settings/PermissionGuide.h"
#include "app/ui/tokens/AppMetrics.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

#include "app/ui/previews/GalleryKit.h"

namespace tovra::ui {

namespace gallerykit {

// A page clipped to a rounded rectangle with a hairline outline over its edge.
class RoundedClip : public QWidget {
  public:
    // A widget paints before its children, so a line drawn in this widget's own paint event would
    // end up under the content. The outline is therefore a second child stacked above the content,
    // and this class paints it through an event filter instead of giving it a class of its own.
    RoundedClip(QWidget* content, qreal radius) : radius_(radius) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        outline_ = new QWidget(this);
        // The outline covers the whole page, so without this attribute it would take the clicks
        // meant for the content below it.
        outline_->setAttribute(Qt::WA_TransparentForMouseEvents);
        outline_->installEventFilter(this);
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        // The mask depends on the size, so it is built again on each resize. A mask either shows a
        // pixel or hides it, which leaves stepped corners; the antialiased outline is drawn along
        // the same curve.
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), event->size()), radius_, radius_);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
        // The outline is in no layout and has to be sized by hand. Raising it keeps it above the
        // content, which fills the same rectangle.
        outline_->setGeometry(rect());
        outline_->raise();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the outline's paint event is taken over, and returning true ends its handling
        // there. Every other event returns false and goes on to the outline as usual.
        if (watched == outline_ && event->type() == QEvent::Paint) {
            QPainter p(outline_);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(AppPalette::strokeHairline.resolve(this), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
            return true;
        }
        return false;
    }

  private:
    qreal radius_;
    QWidget* outline_;
};

// A colour sample: a rounded rectangle of the colour above its name.
class Swatch : public QWidget {
  public:
    // The colour pair is stored whole and resolved against this widget in each paint, not once at
    // construction. A repaint is therefore enough to pick up a changed appearance.
    Swatch(ColorPair color, QWidget* parent = nullptr) : QWidget(parent), color_(color) {
        setFixedSize(56, 32);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_.resolve(this));
        p.drawRoundedRect(QRectF(rect()), AppMetrics::Radius::input, AppMetrics::Radius::input);
    }

  private:
    ColorPair color_;
};

// Sample and name share a column and are both centred in it, so a name wider than the 56 pixel
// sample still sits evenly below it.
QWidget* swatch(ColorPair color, const QString& name) {
    auto* sample = new Swatch(color);
    auto* label = new AppLabel(name, AppFont::caption(), AppPalette::textSecondary);
    return columnWidget(4, {sample, label}, Qt::AlignHCenter);
}

// A secondary-button look painted into a list row's accessory column.
CheckGroupList::Accessory unlockAccessory(const QString& title) {
    // The font is captured by the painter as well as measured here, so the text is drawn with the
    // font its width came from. The 24 added to the width leaves 12 on each side of the centred
    // title: a title 50 wide gives an accessory 74 wide.
    const QFont font = AppFont::body();
    const qreal width = QFontMetricsF(font).horizontalAdvance(title) + 24;
    return CheckGroupList::Accessory{
        width,
        [title, font](QPainter& p, const QRectF& r, bool dark) {
            // The pill is as tall as the text plus 8, but never taller than the rectangle it is
            // given, and is centred in it. With text 16 high, a rectangle 40 high gets a pill of
            // 24 starting 8 below its top; one 20 high gets a pill of 20.
            const qreal h = std::min<qreal>(r.height(), QFontMetricsF(font).height() + 8);
            const QRectF pill(r.left(), r.center().y() - h / 2, r.width(), h);
            // The painter comes from the caller, so its pen, brush, font and render hint are put
            // back by the restore at the end.
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(AppPalette::strokeHairline.resolve(dark), 1));
            p.setBrush(AppPalette::bgSubtle.resolve(dark));
            // A corner radius of half the height turns both ends into half circles.
            p.drawRoundedRect(pill, h / 2, h / 2);
            p.setFont(font);
            p.setPen(AppPalette::textPrimary.resolve(dark));
            p.drawText(pill, Qt::AlignCenter, title);
            p.restore();
        },
        title, [] {}};
}

// Sets the fields that the samples give for each node. Chips, children, the path flag and dimming
// keep their defaults, and sampleTree sets them afterwards where a row needs them.
CheckNode node(QString id, QString title, std::optional<QString> subtitle, QString value,
               CheckState state, bool selectable, bool expandable) {
    CheckNode n;
    n.id = std::move(id);
    n.title = std::move(title);
    n.subtitle = std::move(subtitle);
    n.valueText = std::move(value);
    n.state = state;
    n.selectable = selectable;
    n.expandable = expandable;
    return n;
}

// Builds the tree from the leaves up, because each vector takes copies of its nodes: a change to
// p1 after it has gone into g21 would not reach the tree. States and sizes are written by hand and
// nothing here adds them up, so a changed leaf means changing its parents too. For Browsers, 684,
// 90 and 12 MB make the 786 MB shown.
std::vector<CheckNode> sampleTree() {
    auto p1 = node("p1", "com.apple.Safari", QString("~/Library/Caches/com.apple.Safari"), "600 MB",
                   CheckState::on, true, false);
    p1.subtitleIsPath = true;
    auto p2 = node("p2", "WebKit", QString("~/Library/Caches/com.apple.Safari/WebKit"), "84 MB",
                   CheckState::on, true, false);
    p2.subtitleIsPath = true;
    p2.chips = {{"counted in parent", StatusChip::Kind::neutral, std::nullopt}};
    auto g21 =
        node("g21", "Safari cache", QString("24 items"), "684 MB", CheckState::on, true, true);
    // Both children are on, and so is this group. Its parent s2 is mixed, since it holds one group
    // that is on, one that is off and one that is mixed.
    g21.children = std::vector<CheckNode>{p1, p2};
    auto g22 =
        node("g22", "Old Chrome build", QString("1 item"), "90 MB", CheckState::off, true, true);
    auto g23 = node("g23", "Firefox session", QString("runs with its section"), "12 MB",
                    CheckState::mixed, false, false);
    // This row is expandable but is given no children, as are g22 and s4; only s2 and g21 have
    // theirs filled in.
    auto s1 = node("s1", "User essentials", std::nullopt, "2.5 GB", CheckState::on, true, true);
    auto s2 = node("s2", "Browsers", std::nullopt, "786 MB", CheckState::mixed, true, true);
    s2.children = std::vector<CheckNode>{g21, g22, g23};
    // ListGallery looks for the id s3 to place the Unlock accessory, so renaming it here alone
    // would make the button disappear. Being not expandable, the row also gets no menu actions
    // there.
    auto s3 = node("s3", "System", std::nullopt, QString::fromUtf8("\u2014"), CheckState::off, true,
                   false);
    s3.chips = {{"needs admin", StatusChip::Kind::warning, QString("lock.fill")}};
    s3.dimmed = true;
    auto s4 = node("s4", "Developer tools", std::nullopt, "unknown", CheckState::on, true, true);
    s4.chips = {{"in use", StatusChip::Kind::neutral, std::nullopt}};
    return {s1, s2, s3, s4};
}

}  // namespace gallerykit

using namespace gallerykit;

// The live flag is handed on to each art widget, including those inside the onboarding step and
// the permission guide, so one argument sets them all alike.
FirstRunGallery::FirstRunGallery(bool live, QWidget* parent)
    : GalleryPage(980, 16, true, parent), live_(live) {
    setObjectName("FirstRunGallery");
    auto* c = column();
    // The four pieces share the width equally. In a row 980 wide, three gaps of 12 leave 944, or
    // 236 for each piece. The 0 passed to framed leaves the width free and fixes only the height.
    auto* first = filledRow(12, {new PrivacyShieldArt(live), new DriveAccessArt(false, live),
                                 new DriveAccessArt(true, live), new DragIntoListArt({}, live)});
    c->addWidget(framed(first, 0, 150));
    // The empty widget holds the third place, so each picture gets a third of the row. Without it
    // the two would grow to half the width each.
    auto* second =
        filledRow(12, {new MenuBarDropArt({}, live), new TerminalArt(live), new QWidget});
    c->addWidget(framed(second, 0, 150));

    // The runs are read as one sentence, so the spaces around the links are part of the plain
    // runs. A run with a URL is a link, and one with nullopt is plain text.
    const QList<AgreeRun> agree = {
        {"I agree to the ", std::nullopt},
        {"Terms", QUrl("https://example.com/terms")},
        {" and have read the ", std::nullopt},
        {"Policy", QUrl("https://example.com/privacy")},
        {".", std::nullopt},
    };
    // The first of five pages: the page counts its steps from 0.
    auto* step = new OnboardingStep(
        "Step title",
        "One or two short lines that say what this step is for and what happens next.", 0, 5,
        new PrivacyShieldArt(live), new AgreeRow(ValueBinding<bool>::to(agreed), agree, "Agree"),
        new SecondaryButton("Back", ButtonSize::regular, {}),
        new ConfirmButton("Continue", false, ButtonSize::large, {}));
    // Only the height is fixed; the width comes from the column, and RoundedClip fits its mask to
    // whatever size results.
    c->addWidget(framed(new RoundedClip(step, 16), 0, 420));

    c->addWidget(new PermissionGuidePanel(
        "Drag the app into the list", "Then turn on the switch next to it.",
        QString::fromUtf8("Waiting\u2026"), "Back", [] {}, new DragIntoListArt({}, live),
        new GuideDragTile(AppSymbols::icon("app.dashed"), "App", "Drag me")));
}

// Shows the text styles, the accent colours and a glass card. Nothing on the page is bound to a
// member or has a callback.
FoundationsPreview::FoundationsPreview(QWidget* parent) : GalleryPage(420, 16, true, parent) {
    setObjectName("FoundationsPreview");
    auto* c = column();
    c->addWidget(
        new AppLabel(galleryText("Screen title"), AppFont::screenTitle(), AppPalette::textPrimary));

    // The number and the words after it use different fonts, so they are aligned on the baseline
    // to read as one line; centring them would set the two at different heights. The stretch at
    // the end keeps them together at the leading edge.
    auto* size = new QWidget;
    auto* sizeRow = new QHBoxLayout(size);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->setSpacing(8);
    sizeRow->addWidget(
        new AppLabel(galleryText("12.4 GB"), AppFont::sizeNumber(), AppPalette::textPrimary), 0,
        Qt::AlignBaseline);
    sizeRow->addWidget(
        new AppLabel(galleryText("can be cleaned"), AppFont::body(), AppPalette::textSecondary), 0,
        Qt::AlignBaseline);
    sizeRow->addStretch(1);
    c->addWidget(size);

    c->addWidget(new AppLabel(galleryText("~/Library/Caches/com.example.app"), AppFont::path(),
                              AppPalette::textTertiary));

    c->addWidget(rowWidget(
        8,
        {swatch(AppPalette::accentConfirm, "confirm"), swatch(AppPalette::accentDanger, "danger"),
         swatch(AppPalette::accentDestructive, "destructive"),
         swatch(AppPalette::accentWarning, "warning"), swatch(AppPalette::accentInfo, "info")}));

    auto* card = columnWidget(
        4, {new AppLabel(galleryText("Glass card"), AppFont::cardTitle(), AppPalette::textPrimary),
            new AppLabel(galleryText("Floats over content"), AppFont::caption(),
                         AppPalette::textSecondary)});
    c->addWidget(glassPanel(card, AppMetrics::Radius::glassCard, 16));
}

// Opening and closing rows goes through the binding to `expanded`, so the page holds that state
// while the tree only shows it. The callbacks for single nodes do nothing.
ListGallery::ListGallery(QWidget* parent) : GalleryPage(760, 24, false, parent) {
    setObjectName("ListGallery");
    auto* c = column();
    auto* tree = new CheckGroupList(
        sampleTree(), Binding<QSet<QString>>::to(expanded), QString::fromUtf8("Loading\u2026"),
        CheckListStyle::stacked, [](const CheckNode&) {}, [](const CheckNode&) {},
        [](const CheckNode& n) {
            // Rows that cannot expand get an empty list of actions: p1, p2, g23 and s3 in the
            // sample tree. The others offer Skip, which has no effect here.
            if (!n.expandable) {
                return std::vector<CheckNodeMenuAction>{};
            }
            return std::vector<CheckNodeMenuAction>{{"Skip", QString("eye.slash"), [] {}}};
        },
        {},
        [](const CheckNode& n) -> std::optional<CheckGroupList::Accessory> {
            if (n.id != "s3") {
                return std::nullopt;
            }
            return unlockAccessory("Unlock");
        });
    tree->setObjectName("tree");
    // With a padding of 0 the rows reach the edges of the panel, unlike the padded cards on the
    // other pages.
    c->addWidget(glassPanel(tree, 20, 0));

    c->addWidget(
        rowWidget(8, {new StatusChip("in use", StatusChip::Kind::neutral),
                      new StatusChip("protected", StatusChip::Kind::info),
                      new StatusChip("needs admin", StatusChip::Kind::warning, "lock.fill"),
                      new StatusChip("failed", StatusChip::Kind::danger),
                      new StatusChip("done", StatusChip::Kind::success, "checkmark")}));

    auto* table = new FileTable(
        {fileRow("1", "Xcode_26.xip", "~/Downloads/Xcode_26.xip", "11.2 GB", "2 weeks ago"),
         fileRow("2", "Figma.dmg", "~/Downloads/Figma.dmg", "210 MB", "3 months ago")},
        FileTableHeaders{"Name", std::nullopt, "Modified", "Size"}, std::nullopt, std::nullopt,
        std::nullopt, QString());
    table->setObjectName("files");
    // The height is worked out from this count and not from the table itself, so it must match the
    // number of rows passed above. A third sample row needs a 3 here, or the table would stay too
    // short to show it whole.
    shownWhole(table, 2);
    c->addWidget(table);
}

// This page does not use GalleryPage, so it paints its own window colour and sets its own margins.
// The backdrop is a child outside the layout: resizeEvent gives it its size, and the last line of
// the constructor puts it behind the pieces.
ScreenPiecesGallery::ScreenPiecesGallery(QWidget* parent) : QWidget(parent) {
    setObjectName("ScreenPiecesGallery");
    backdrop_ = new AuroraBackdrop({AppPalette::accentInfo}, 0, this);
    auto* c = new QVBoxLayout(this);
    c->setContentsMargins(24, 24, 24, 24);
    c->setSpacing(24);

    c->addWidget(new StageHeader("Installers", QString("12 files · 4.2 GB"),
                                 {new GlassPillButton("Rescan", "arrow.clockwise", false, {})}));
    c->addWidget(
        new BottomActionBar(kUnbounded, false, new BarLoader("Deleting Xcode_26.xip", 0.4), {}));

    auto* tags = rowWidget(8, {new TagChip("Downloads", QString("folder")),
                               new TagChip("Desktop", QString("folder"))});
    auto* intro = new IntroState("arrow.down.app", "Find installer files",
                                 QString("Disk images and packages you have already used."), tags);
    auto* valueDone = DoneSummary::valueForm(
        "4.2 GB", QString("deleted"), QString("3 files deleted"),
        new NoticeBox("One file was left in place.", NoticeBox::Kind::warning),
        {new SecondaryButton("Done", ButtonSize::large, {})});
    auto* headlineDone = DoneSummary::headlineForm(
        "Both apps are in the Trash", QString("1.4 GB moved to the Trash"), nullptr,
        {new SecondaryButton("Done", ButtonSize::large, {})});
    // The three frames have fixed widths, which sets how narrow the page can get: 420 + 460 + 360
    // and two gaps of 24 make 1288, or 1336 with the page's margins. Top alignment lines up the
    // intro, 360 high, with its neighbours of 420.
    c->addWidget(rowWidget(
        24, {framed(intro, 420, 360), framed(valueDone, 460, 420), framed(headlineDone, 360, 420)},
        Qt::AlignTop));

    // The samples lie between 20 and 60, but the range is passed as 0 to 100 to suit a percentage
    // rather than being taken from the samples.
    auto* cpu = columnWidget(
        0, {new MetricValue("45%", std::nullopt, MetricValue::Size::large),
            framed(new Sparkline({20, 35, 50, 45, 60, 40, 45}, ChartMath::ClosedRange{0, 100}, 30,
                                 std::nullopt, true, 1.5, QString("CPU")),
                   0, 30)});
    // The three figures are typed in separately and have to agree: 40 GB free of 500 GB leaves 460
    // in use, which is 0.92 for the bar and 92% for the text.
    auto* disk = columnWidget(
        0, {new MetricValue("92% used", AppPalette::accentDanger, MetricValue::Size::medium),
            new MeterBar(0.92, AppPalette::accentDanger),
            new InfoLine("Free", "40 GB of 500 GB", std::nullopt)});
    auto* net =
        columnWidget(0, {new MetricValue("1.2 MB/s", std::nullopt, MetricValue::Size::small),
                         new InfoLine("en0", "192.168.1.24", std::nullopt),
                         new InfoLine("Applications", "48 GB", AppPalette::chart2)});
    // At the fixed width of 760 the two gaps of 12 leave 736, so each card gets about 245. Top
    // alignment lets each card keep its own height; without it the cards would be stretched to the
    // height of the row.
    auto* cards = filledRow(
        12,
        {new MetricCard("CPU", "cpu", 132.0, new StatusChip("Normal", StatusChip::Kind::neutral),
                        cpu),
         new MetricCard("Disk", "internaldrive", 132.0, new ShortcutChip("Clean", [] {}), disk),
         new MetricCard("Network", "network", std::nullopt, net)},
        Qt::AlignTop);
    c->addWidget(framed(cards, 760, 0));

    // One row is built open with a detail line and the other closed with no detail widget. Their
    // callbacks are empty, so a click does not change what the page passed in.
    auto* rows =
        columnWidget(4, {new DisclosureRow(
                             "Clean", QString("Freed 1.9 GB · 12 items"), true, [] {},
                             new IconCircle("sparkles", AppPalette::accentConfirm, 32),
                             new StatusChip("App", StatusChip::Kind::neutral, "macwindow"),
                             new InfoLine("~/Library/Caches/app", "1.2 GB", std::nullopt)),
                         new DisclosureRow(
                             "Projects", QString("3 folders · 3.7 GB"), false, [] {},
                             new IconCircle("folder", AppPalette::accentWarning, 32),
                             new StatusChip("Stopped", StatusChip::Kind::warning), nullptr)});
    c->addWidget(framed(glassPanel(rows, 20, 16), 560, 0));

    auto* pill = new GlassSwitchPill("Show in panel", "menubar.rectangle", on);
    // Writes the user's choice back to `on`. With the page as the context object, the connection
    // ends when the page is destroyed.
    connect(pill, &GlassSwitchPill::toggled, this, [this](bool v) { on = v; });
    auto* menu = new GlassPillMenu("Macintosh HD", "internaldrive", "Volume",
                                   [](QMenu* m) { m->addAction("Macintosh HD"); });
    c->addWidget(rowWidget(
        24, {pill, menu, framed(new PanelDisclosure("Already fine", 6, false, [] {}), 220, 0),
             framed(new PanelDisclosure("Already fine", 6, true, [] {}), 220, 0)}));
    // Called once all the pieces are in place, this puts the backdrop at the bottom of the stack
    // whatever order the children were added in.
    backdrop_->lower();
}

// A parent paints before its children, so this colour lies below the backdrop, which in turn lies
// below the pieces.
void ScreenPiecesGallery::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
}

void ScreenPiecesGallery::resizeEvent(QResizeEvent* event) {
    // No layout manages the backdrop, so it would keep its old size if it were not fitted to the
    // page here.
    backdrop_->setGeometry(QRect(QPoint(0, 0), event->size()));
    QWidget::resizeEvent(event);
}

}  // namespace tovra::ui
