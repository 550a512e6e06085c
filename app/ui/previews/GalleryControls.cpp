/*
 * Builds three galleries and the confirmation dialog preview out of library controls filled with
 * fixed samples. Each constructor adds its pieces from top to bottom, and the layouts take the
 * widgets over as children. Actions are empty callbacks, so pressing a button changes no files.
 * Where a control has state worth keeping, such as a search text, a filter or a table selection,
 * it is tied to a member of the page, either by a signal handler or by a Binding.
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

// A row icon: a symbol on a subtle rounded square; the row gives it its size.
class SampleIcon : public QWidget {
  public:
    explicit SampleIcon(QString symbol) : symbol_(std::move(symbol)) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppPalette::bgSubtle.resolve(this));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        // The symbol's side is capped at the widget's height, so a low row shrinks it instead of
        // cutting it off.
        const qreal side = std::min<qreal>(AppSymbols::sideForPointSize(13), height());
        const QRectF glyph(QPointF(0, 0), QSizeF(side, side));
        // Moves the glyph's centre onto the widget's centre: a side of 16 in a 28 by 28 widget
        // shifts by 14 - 8 = 6 both ways.
        AppSymbols::paint(p, glyph.translated(QRectF(rect()).center() - glyph.center()), symbol_,
                          AppPalette::textSecondary.resolve(this));
    }

  private:
    QString symbol_;
};

}  // namespace gallerykit

using namespace gallerykit;

// Shows the general controls in the states that differ most in looks, each row pairing or grouping
// variants so they can be compared side by side.
ComponentGallery::ComponentGallery(QWidget* parent) : GalleryPage(900, 24, false, parent) {
    setObjectName("ComponentGallery");
    auto* c = column();
    c->addWidget(new ScreenHeader("Screen title", QString("Subtitle"),
                                  {new SecondaryButton("Rescan", ButtonSize::regular, {})}));

    // One tile for each of three states; the idle one has no value, which covers the std::nullopt
    // case.
    auto* tiles = columnWidget(
        8,
        {new StatTile("Caches", QString("8.1 GB"), "wand.and.sparkles", StatTile::State::done),
         new StatTile("Installers", QString("1.2 GB"), "arrow.down.app", StatTile::State::running),
         new StatTile("Projects", std::nullopt, "shippingbox", StatTile::State::idle)});
    c->addWidget(rowWidget(24, {new ScanButton("Scan", false, std::nullopt, 168, {}),
                                new ScanButton("Stop", true, 0.62, 168, {}), tiles}));

    // 8.1 billion does not fit in 32 bits, hence the explicit 64-bit type. The second card has no
    // size and the opposite flag, so both forms of the card are on view.
    c->addWidget(rowWidget(
        12, {new ResultCard("Caches", "wand.and.sparkles", std::int64_t(8'100'000'000), true,
                            std::nullopt, "412 items", "unknown", QString("Review"), [] {}),
             new ResultCard("Projects", "shippingbox", std::nullopt, false, std::nullopt,
                            "3 folders", "unknown", QString("Review"), [] {})}));

    // The danger button is given AlreadyConfirmed although nobody was asked: its action is an
    // empty lambda, so there is nothing to confirm.
    c->addWidget(rowWidget(
        8, {new PrimaryButton("Review", {}), new SecondaryButton("Cancel", ButtonSize::regular, {}),
            new ConfirmButton("Clean 12.4 GB", false, ButtonSize::regular, {}),
            new DangerButton("Delete 3 files", ButtonSize::regular, AlreadyConfirmed{}, [] {})}));

    c->addWidget(new StateCard(StateCard::Kind::permission, "Full Disk Access is off",
                               QString("Some caches cannot be read."),
                               {{"Show How", false, [] {}}}));
    c->addWidget(new StateCard(StateCard::Kind::error, "The scan stopped",
                               QString("A folder did not answer in time."),
                               {{"Try again", false, [] {}}}));

    c->addWidget(
        new BottomActionBar(kUnbounded, false, new ProgressCapsule("Cleaning Browsers", 0.4),
                            {new SecondaryButton("Review", ButtonSize::regular, {}),
                             new ConfirmButton("Clean 12.4 GB", false, ButtonSize::regular, {})}));

    // The two states can differ in height; aligning them at the top keeps their upper edges level.
    // A plain QWidget stands in the last slot and paints nothing of its own.
    c->addWidget(rowWidget(24,
                           {new DoneState(
                                "Freed 12.1 GB", {"Free: 45.3 GB (+12.1 GB)"},
                                QString("View history"), [] {}, false, new QWidget),
                            new EmptyState("Already tidy", QString("Nothing to clean right now."),
                                           std::nullopt, {}, new QWidget)},
                           Qt::AlignTop));
}

// A bare QWidget rather than a GalleryPage: it has no padding and paints no page background, so
// only the dialogs and the 16 between them take up room.
ConfirmDialogPreview::ConfirmDialogPreview(QWidget* parent) : QWidget(parent) {
    setObjectName("ConfirmDialogPreview");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    ConfirmDialogContent first{"Delete 3 files permanently?",
                               "This can't be undone.",
                               {"Xcode_26.xip", "Figma.dmg", "invoice-app.pkg"},
                               QString("11.4 GB"),
                               "Delete",
                               "Cancel",
                               "+%1",
                               ConfirmDialogContent::Tone::danger};
    ConfirmDialogContent second{"Move 2 apps to the Trash?",
                                "You can put them back from the Trash.",
                                {"Design Studio", "Chat"},
                                QString("502 MB"),
                                "Move to Trash",
                                "Cancel",
                                "+%1",
                                ConfirmDialogContent::Tone::danger};
    // Covers the sparse case: no item names, no size and the confirm tone, where the first two
    // have all of these and the danger tone.
    ConfirmDialogContent third{"Restart now?",
                               "The new setting applies after a restart.",
                               {},
                               std::nullopt,
                               "Restart",
                               "Later",
                               "+%1",
                               ConfirmDialogContent::Tone::confirm};
    // The braces copy the three contents into a temporary list that lives for the whole loop.
    // Centring the dialogs horizontally leaves each at its own width instead of stretching it
    // across the preview.
    for (const auto& content : {first, second, third}) {
        layout->addWidget(new ConfirmDialog(
                              content, [] {}, [] {}),
                          0, Qt::AlignHCenter);
    }
}

// The ids are tied to the page's members in the header: `selection` starts with 1, 2 and 4 and
// `highlight` with 2, so renumbering the rows changes what is selected at the start. Being static,
// it can supply the rows without a page.
std::vector<FileTableRow> FileTableGallery::firstRows() {
    // fileRow() fills the five common fields; the rest are set afterwards, so only the tables that
    // need them pay for the longer argument list.
    auto row = [](QString id, QString name, QString path, QString size, QString date,
                  QString symbol, QString detail, bool selectable) {
        FileTableRow r = fileRow(std::move(id), std::move(name), std::move(path), std::move(size),
                                 std::move(date));
        r.systemImage = std::move(symbol);
        r.detailText = std::move(detail);
        r.selectable = selectable;
        return r;
    };
    // The name in row 5 is cut from this path: section('/', -1) takes the part after the last
    // slash, giving "locked.iso". It is the one row that cannot be selected, and it is not in the
    // starting selection.
    const QString locked = "/Users/Shared/locked.iso";
    return {
        row("1", "Xcode_26.xip", "~/Downloads/Xcode_26.xip", "11.2 GB", "2 weeks", "archivebox",
            "Downloads", true),
        row("2", "Design-125.4.dmg", "~/Downloads/Design-125.4.dmg", "210 MB", "3 months",
            "externaldrive", "Downloads", true),
        row("3", "Tool.dmg", "~/Desktop/Tool.dmg", "28 MB", "today", "externaldrive", "Desktop",
            true),
        row("4", "invoice-app.pkg",
            QString::fromUtf8("~/Library/Containers/\u2026/Mail Downloads/invoice-app.pkg"), "4 MB",
            "1 year", "shippingbox", "Mail", true),
        row("5", locked.section('/', -1), locked, "1.1 GB", "2 years", "opticaldisc", "Shared",
            false),
    };
}

// Shows three tables with fewer features each time: fully bound, then with a fixed selection, then
// with no bindings at all.
FileTableGallery::FileTableGallery(QWidget* parent) : GalleryPage(760, 24, false, parent) {
    setObjectName("FileTableGallery");
    auto* c = column();
    // The bindings point at the page's public members, so the table works on the page's state and
    // a test can read or set it there.
    auto* full = new FileTable(
        firstRows(), FileTableHeaders{"Name", QString("Source"), "Age", "Size"},
        Binding<QSet<QString>>::to(selection), Binding<FileTableSort>::to(sort),
        Binding<std::optional<QString>>::to(highlight), "Select all",
        [](const FileTableRow&) {
            return std::vector<CheckNodeMenuAction>{{"Show in Finder", QString("folder"), [] {}}};
        },
        [](const FileTableRow&) {});
    full->setObjectName("firstTable");
    // The 5 is the number of rows firstRows() returns, as 2 and 1 are for the tables below; a
    // change in the rows needs the same change here.
    shownWhole(full, 5);
    c->addWidget(glassPanel(full, 20, 0));

    auto badged = [](QString id, QString name, QString path, QString size, QString date,
                     QString detail, QString badge, ColorPair tint, bool flagged) {
        FileTableRow r = fileRow(std::move(id), std::move(name), std::move(path), std::move(size),
                                 std::move(date));
        r.detailText = std::move(detail);
        r.badgeText = std::move(badge);
        // Unlike colours resolved while painting, this one is settled when the row is built, with
        // a fixed argument, so it does not depend on any widget.
        r.badgeTint = tint.resolve(false);
        r.flagged = flagged;
        return r;
    };
    // The getter returns {"b1"} each time and the setter discards what it is given, so a click has
    // nowhere to store another selection and the sample keeps its look.
    const Binding<QSet<QString>> fixed{[] { return QSet<QString>{"b1"}; }, [](QSet<QString>) {}};
    auto* second =
        new FileTable({badged("b1", "Setup.pkg", "~/Downloads/Setup.pkg", "96 MB", "1 year",
                              "Downloads", "PKG", AppPalette::accentWarning, false),
                       badged("b2", "Fresh.dmg", "~/Desktop/Fresh.dmg", "640 MB", "3 days",
                              "Desktop", "DMG", AppPalette::accentNeutral, true)},
                      FileTableHeaders{"Name", QString("Folder"), "Age", "Size"}, fixed,
                      std::nullopt, std::nullopt, "Select all");
    second->setObjectName("secondTable");
    shownWhole(second, 2);
    c->addWidget(glassPanel(second, 20, 0));

    // The smallest table: one row, no second column header, and std::nullopt for selection, sort
    // and highlight.
    auto* bare =
        new FileTable({fileRow("a", "report.pdf", "~/Documents/report.pdf", "2 MB", "yesterday")},
                      FileTableHeaders{"Name", std::nullopt, "Modified", "Size"}, std::nullopt,
                      std::nullopt, std::nullopt, QString());
    bare->setObjectName("thirdTable");
    shownWhole(bare, 1);
    c->addWidget(bare);
}

// Fills the page with the controls used for searching, filtering and choosing: search fields,
// filter chips, check rows and folder lists.
PickerGallery::PickerGallery(QWidget* parent) : GalleryPage(560, 16, false, parent) {
    setObjectName("PickerGallery");
    auto* c = column();
    // The fields start from `query` and `empty`, one with text and one without, and each edit is
    // written back to its member. Both handlers have the page as context, so they are disconnected
    // when it is destroyed.
    auto* first = new SearchField(query, "Search", "Clear");
    connect(first, &SearchField::textEdited, this, [this](const QString& t) { query = t; });
    auto* second = new SearchField(empty, "Search", "Clear");
    connect(second, &SearchField::textEdited, this, [this](const QString& t) { empty = t; });
    c->addWidget(rowWidget(12, {framed(first, 220, 0), framed(second, 220, 0)}));

    // The ids are strings inside QVariants and have to match `filter`, which starts as "all". The
    // last chip has no count, to show that form as well.
    auto* chips = new FilterChips({{QString("all"), "All", 42},
                                   {QString("rare"), "Rarely used", 7},
                                   {QString("large"), "Large", 5},
                                   {QString("brew"), "Homebrew", std::nullopt}},
                                  filter);
    // The page keeps the choice: it stores the id and then hands it back to the chips. Picking
    // Large sends "large", sets `filter` to it and calls setSelection() with the same id.
    // Capturing `chips` is sound because it is the sender, so the handler runs only while it
    // exists.
    connect(chips, &FilterChips::selectionWritten, this, [this, chips](const QVariant& id) {
        filter = id.toString();
        chips->setSelection(id);
    });
    c->addWidget(chips);

    // Three rows for three situations: checked, unchecked with a status chip and an origin label,
    // and a protected one that explains itself in its subtitle. The share-like value goes from 1.0
    // to 0.66 to none, so the row is seen with and without it.
    auto* rows = columnWidget(
        2, {new CheckRow(
                "Photo Studio", QString("used 2 months ago"), "4.2 GB", std::nullopt, 1.0,
                CheckState::on, true, true, std::nullopt, {}, std::nullopt, [] {}, [] {},
                new SampleIcon("photo")),
            new CheckRow(
                "Code Studio", QString("used today"), "860 MB", QString("Homebrew"), 0.66,
                CheckState::off, true, false, std::nullopt,
                {{"running", StatusChip::Kind::info, std::nullopt}}, std::nullopt, [] {}, [] {},
                new SampleIcon("hammer")),
            new CheckRow(
                "Vendor Suite", QString("use the vendor's uninstaller"), "1.1 GB", std::nullopt,
                std::nullopt, CheckState::off, false, false, std::nullopt, {}, QString("Protected"),
                [] {}, [] {}, new SampleIcon("lock"))});
    c->addWidget(glassPanel(rows, 20, 4));

    const QString add = QString::fromUtf8("Add folder\u2026");
    // The filled list at the width its paths ask for, whole; the empty one takes the rest.
    auto* lists = new QWidget;
    // Laid out by hand because the two lists need different stretch factors, 0 and 1.
    auto* listsRow = new QHBoxLayout(lists);
    listsRow->setContentsMargins(0, 0, 0, 0);
    listsRow->setSpacing(12);
    // The second list repeats one path of the first, so the filled editor has ordinary entries and
    // one marked entry together.
    auto* filled = new PathListEditor(
        {"~/Projects", "~/Work/client-a", "/Volumes/Archive/code"}, {"/Volumes/Archive/code"},
        {add, "Remove", "not found", "No folders"}, [] {}, [](const QString&) {});
    // Fixed makes the layout keep the width of the size hint; with the default policy the editor
    // could be squeezed or widened. The stretch of 1 on the other list then gives it all the width
    // that is left.
    filled->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    listsRow->addWidget(filled, 0, Qt::AlignTop);
    listsRow->addWidget(
        new PathListEditor(
            {}, {}, {add, "Remove", QString(), "No folders yet"}, [] {}, [](const QString&) {}),
        1, Qt::AlignTop);
    c->addWidget(lists);
}

}  // namespace tovra::ui
