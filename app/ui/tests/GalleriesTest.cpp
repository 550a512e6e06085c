// The demonstration screens: each shows its pieces whole, in both appearances, and the few
// controls they keep state for change only that state.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <map>

#include "app/ui/art/ArtView.h"
#include "app/ui/art/LiquidSphere.h"
#include "app/ui/controls/DangerButton.h"
#include "app/ui/controls/FilterChips.h"
#include "app/ui/controls/GlassPills.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/SelectTile.h"
#include "app/ui/controls/SwitchRow.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/lists/FileTable.h"
#include "app/ui/lists/PaintedListView.h"
#include "app/ui/previews/Galleries.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/search/QuickLookBridge.h"
#include "app/ui/settings/Onboarding.h"
#include "app/ui/tests/ListTestSupport.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tests/support/LookChecks.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

using namespace tovra::ui;
using tovra::ui::testing::click;

namespace {

// Every visible piece of a page, its rectangle in page coordinates.
QList<QPair<QWidget*, QRect>> pieces(QWidget* page) {
    QList<QPair<QWidget*, QRect>> out;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (w->isVisibleTo(page) && w->isWindow() == false) {
            out.append({w, QRect(w->mapTo(page, QPoint(0, 0)), w->size())});
        }
    }
    return out;
}

// The widgets a layout places, its nested layouts included.
void placed(QLayout* layout, QList<QWidget*>& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() != nullptr) {
            out << item->widget();
        } else if (item->layout() != nullptr) {
            placed(item->layout(), out);
        }
    }
}

// Pairs of visible widgets that one layout placed over each other (a squeezed page).
QStringList overlaps(QWidget* page) {
    QStringList out;
    QList<QWidget*> owners = page->findChildren<QWidget*>();
    owners << page;
    for (QWidget* owner : owners) {
        if (owner->layout() == nullptr || !owner->isVisibleTo(page)) {
            continue;
        }
        QList<QWidget*> items;
        placed(owner->layout(), items);
        for (int a = 0; a < items.size(); ++a) {
            for (int b = a + 1; b < items.size(); ++b) {
                if (items[a]->isVisibleTo(page) && items[b]->isVisibleTo(page) &&
                    items[a]->geometry().intersects(items[b]->geometry())) {
                    out << QString("%1 over %2 in %3")
                               .arg(items[a]->metaObject()->className(),
                                    items[b]->metaObject()->className(),
                                    owner->metaObject()->className());
                }
            }
        }
    }
    return out;
}

// The share of a picture's pixels that differ from the page background: the pieces drawn.
double inkShare(const QImage& shot, QColor ground) {
    qint64 ink = 0;
    for (int y = 0; y < shot.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); x += 2) {
            const QColor c(line[x]);
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                    std::abs(c.blue() - ground.blue()) >
                24) {
                ++ink;
            }
        }
    }
    return double(ink) / ((shot.width() / 2) * (shot.height() / 2));
}

struct AppearanceScope {
    explicit AppearanceScope(bool dark) {
        AppAppearance::shared().setAppearanceSetting(dark ? AppearanceSetting::dark
                                                          : AppearanceSetting::light);
    }
    ~AppearanceScope() { AppAppearance::shared().setAppearanceSetting(AppearanceSetting::light); }
};

}  // namespace

// Each gallery at its own width, light and dark, 2× and 1×: no piece reaches past the page's
// edge (a cut piece), none has no room at all, the page is more than its background, and the
// pictures are written for a person to look at.
TEST(Galleries, EveryPageShowsItsPiecesWholeInBothAppearances) {
    const QMap<QString, int> widths = {
        {"components", 900}, {"file-tables", 760}, {"first-run", 980}, {"foundations", 420},
        {"lists", 760},      {"pickers", 560},     {"stage", 760}};
    for (bool dark : {false, true}) {
        AppearanceScope appearance(dark);
        for (const GalleryEntry& entry : galleries()) {
            if (entry.id == "first-run-live") {
                continue;  // the same page, animated
            }
            SCOPED_TRACE(entry.id.toStdString() + (dark ? " dark" : " light"));
            std::unique_ptr<QWidget> page(entry.make());
            AppEnvironment::setStaticRendering(page.get(), true);  // every entrance finished
            page->resize(page->sizeHint());
            page->show();
            QApplication::processEvents();
            if (widths.contains(entry.id)) {
                EXPECT_EQ(page->width(), widths[entry.id]);
            }
            for (const auto& [w, r] : pieces(page.get())) {
                EXPECT_TRUE(page->rect().contains(r) || w->parentWidget() != page.get())
                    << w->metaObject()->className() << " at " << r.x() << "," << r.y() << " "
                    << r.width() << "x" << r.height();
                if (w->parentWidget() == page.get()) {
                    EXPECT_GT(r.width() * r.height(), 0) << w->metaObject()->className();
                }
            }
            EXPECT_EQ(overlaps(page.get()), QStringList());
            const QString name = "gallery-" + entry.id + (dark ? "-dark" : "");
            const QImage shot = WidgetSnapshot::render(page.get(), 1);
            EXPECT_GT(inkShare(shot, AppPalette::bgWindow.resolve(dark)), 0.05);
            const QString path = WidgetSnapshot::save(page.get(), name);
            ASSERT_FALSE(path.isEmpty());
            tovra::ui::testing::expectGoodLooks(QImage(path), page.get(), 2, name);
        }
    }
}

// The first table's state starts as given and only its own controls change it; the rows never
// move with the sort, and the second table's selection cannot change.
TEST(Galleries, FileTablesKeepTheirOwnState) {
    FileTableGallery gallery;
    gallery.adjustSize();
    gallery.show();
    auto* first = gallery.findChild<FileTable*>("firstTable");
    auto* second = gallery.findChild<FileTable*>("secondTable");
    auto* third = gallery.findChild<FileTable*>("thirdTable");
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(FileTable::headerState(first->rows(), gallery.selection), CheckState::mixed);
    EXPECT_TRUE(first->rows()[3].path.contains(QChar(0x2026)));

    QWidget* header = first->findChildren<QWidget*>().first();
    const FileTable::Cells head = first->cells(QRectF(header->rect()));
    const QPointF sizeHeader(head.size.right() - 4, head.size.center().y());
    click(header, sizeHeader);
    EXPECT_EQ(gallery.sort, (FileTableSort{FileTableColumn::size, true}));
    click(header, sizeHeader);
    EXPECT_EQ(gallery.sort, (FileTableSort{FileTableColumn::size, false}));
    EXPECT_EQ(first->rows(), FileTableGallery::firstRows());

    click(header, head.box->center());  // mixed → all selectable rows, never the locked one
    EXPECT_EQ(gallery.selection, (QSet<QString>{"1", "2", "3", "4"}));

    QWidget* secondHeader = second->findChildren<QWidget*>().first();
    click(secondHeader, second->cells(QRectF(secondHeader->rect())).box->center());
    const FileTable::Cells row = second->cells(second->rowRect(1));
    click(second->rowsViewport(), second->rowsViewport()->mapFrom(second, row.box->center()));
    // Nothing a click does reaches the constant selection: the header still reads mixed.
    EXPECT_EQ(FileTable::headerState(second->rows(), {"b1"}), CheckState::mixed);
    EXPECT_FALSE(third->cells(third->rowRect(0)).box.has_value());
    EXPECT_FALSE(third->cells(third->rowRect(0)).detail.has_value());
}

// What the pages show where they went wrong before: the first-run page's dots stand on the first
// of its five steps, the pickers' paths are whole, the stage's pictures fade out instead of
// ending at their boxes, and row 4's path keeps the ellipsis it has of its own.
TEST(Galleries, WhatThePagesShow) {
    AppearanceScope appearance(false);
    // The done summaries framed shorter than their content show the bar beside it, and cut
    // nothing at its bottom edge down to a sliver.
    {
        ScreenPiecesGallery page;
        AppEnvironment::setStaticRendering(&page, true);
        page.resize(page.sizeHint());
        page.show();
        tovra::ui::testing::layoutsDone();
        int scrolling = 0;
        for (DoneSummary* done : page.findChildren<DoneSummary*>()) {
            const AppScrollView* scroller = done->scroller();
            if (scroller->widget()->height() <= scroller->viewport()->height())
                continue;
            ++scrolling;
            EXPECT_TRUE(scroller->verticalScrollBar()->isVisible());
            const QWidget* viewport = scroller->viewport();
            for (QWidget* w : scroller->widget()->findChildren<QWidget*>()) {
                if (!w->isVisibleTo(scroller->widget()))
                    continue;
                const int top = w->mapTo(viewport, QPoint(0, 0)).y();
                const int shown = std::clamp(viewport->height() - top, 0, w->height());
                EXPECT_TRUE(shown == 0 || shown == w->height() || shown >= AppScrollView::sliver)
                    << w->metaObject()->className() << " shows " << shown << " of " << w->height();
            }
        }
        EXPECT_GT(scrolling, 0);
    }
    // The step dots, as drawn: one capsule per step, the first the wide current one (28 points)
    // in the primary colour, the four to come 18 points wide in the hairline colour.
    {
        FirstRunGallery page(false);
        AppEnvironment::setStaticRendering(&page, true);
        page.resize(page.sizeHint());
        page.show();
        QApplication::processEvents();
        auto* dots = page.findChild<StepDots*>();
        ASSERT_NE(dots, nullptr);
        const QImage page1x = WidgetSnapshot::render(&page, 1);
        const QRect box(dots->mapTo(&page, QPoint(0, 0)), dots->size());
        const int y = box.center().y();
        const QColor ground = page1x.pixelColor(box.left() - 2, y);
        std::vector<std::pair<int, QColor>> runs;  // width and middle colour of each capsule
        for (int x = box.left(), start = -1; x <= box.right() + 1; ++x) {
            const bool ink = x <= box.right() && page1x.pixelColor(x, y) != ground;
            if (ink && start < 0) {
                start = x;
            } else if (!ink && start >= 0) {
                runs.push_back({x - start, page1x.pixelColor((start + x) / 2, y)});
                start = -1;
            }
        }
        ASSERT_EQ(runs.size(), 5u);
        EXPECT_NEAR(runs[0].first, 28, 1);
        EXPECT_EQ(runs[0].second.rgb(), AppPalette::textPrimary.resolve(false).rgb());
        for (std::size_t i = 1; i < runs.size(); ++i) {
            EXPECT_NEAR(runs[i].first, 18, 1) << i;
            EXPECT_EQ(runs[i].second.rgb(), runs[1].second.rgb()) << i;
        }
        EXPECT_NE(runs[1].second.rgb(), runs[0].second.rgb());
    }
    // Each path of the filled folder list has the width its whole text needs.
    {
        PickerGallery page;
        page.resize(page.sizeHint());
        page.show();
        QApplication::processEvents();
        QStringList whole;
        for (const AppLabel* label : page.findChildren<AppLabel*>()) {
            if (label->text().startsWith("~/") || label->text().startsWith("/Volumes")) {
                EXPECT_GE(label->contentsRect().width(),
                          QFontMetricsF(label->font()).horizontalAdvance(label->text()))
                    << label->text().toStdString();
                whole << label->text();
            }
        }
        EXPECT_EQ(whole, (QStringList{"~/Projects", "~/Work/client-a", "/Volumes/Archive/code"}));
    }
    // Each scan picture, drawn alone on the page's colour, has faded to that colour at every edge
    // of what it draws (the page's own edge aside): no shadow or glow ends in a hard line.
    {
        StageGallery page;
        AppEnvironment::setStaticRendering(&page, true);
        page.resize(page.sizeHint());
        page.show();
        QApplication::processEvents();
        const QColor ground = AppPalette::bgWindow.resolve(false);
        int checked = 0;
        for (ArtView* art : page.findChildren<ArtView*>()) {
            const QByteArray kind = art->metaObject()->className();
            if (!kind.contains("RadarLens") && !kind.contains("LiquidSphere") &&
                !kind.contains("OrbitRings") && !kind.contains("SweepVortex")) {
                continue;
            }
            ++checked;
            QImage alone(art->size(), QImage::Format_ARGB32_Premultiplied);
            alone.fill(ground);
            art->render(&alone, QPoint(), QRegion(), QWidget::DrawChildren);
            const QRect inPage(art->mapTo(&page, QPoint(0, 0)), art->size());
            const auto faded = [&](int x, int y) {
                const QColor c = alone.pixelColor(x, y);
                return std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                           std::abs(c.blue() - ground.blue()) <=
                       6;
            };
            int hard = 0;
            for (int x = 0; x < alone.width(); ++x) {
                hard += !faded(x, 0) + !faded(x, alone.height() - 1);
            }
            for (int y = 0; y < alone.height(); ++y) {
                hard += (inPage.left() > 0 && !faded(0, y)) +
                        (inPage.right() < page.width() - 1 && !faded(alone.width() - 1, y));
            }
            EXPECT_EQ(hard, 0) << kind.toStdString() << " ends in a hard edge";
        }
        EXPECT_EQ(checked, 4);
    }
    // The large buttons' glows fade out under them instead of ending at their row, and the
    // sphere's halos keep off the buttons: with the pictures' layer hidden the buttons look the
    // same. Light and dark, 1x and 2x.
    for (bool dark : {false, true}) {
        AppearanceScope look(dark);
        StageGallery page;
        AppEnvironment::setStaticRendering(&page, true);
        page.resize(page.sizeHint());
        page.show();
        QApplication::processEvents();
        const QColor ground = AppPalette::bgWindow.resolve(dark);
        const auto away = [&](const QColor& c) {
            return std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                   std::abs(c.blue() - ground.blue());
        };
        QList<KitButton*> buttons;
        for (KitButton* b : page.findChildren<KitButton*>())
            if (QStringList{"Confirm 6.4 GB", "Stop", "Delete 3.7 GB"}.contains(b->text()))
                buttons << b;
        ASSERT_EQ(buttons.size(), 3);
        QWidget* arts = page.findChild<LiquidSphere*>()->parentWidget();
        for (int scale : {1, 2}) {
            SCOPED_TRACE((dark ? "dark " : "light ") + std::to_string(scale) + "x");
            const QImage shot = WidgetSnapshot::render(&page, scale);
            int glowing = 0;
            for (KitButton* b : buttons) {
                const QRect r(b->mapTo(&page, QPoint(0, 0)) * scale, b->size() * scale);
                if (b->graphicsEffect() == nullptr)
                    continue;  // no glow of its own
                ++glowing;
                const int x = r.center().x();
                const int room = buttonShadowRoom(ButtonSize::large).bottom() * scale;
                EXPECT_GT(away(shot.pixelColor(x, r.bottom() + 2 * scale)), 6)
                    << b->text().toStdString() << ": no glow under it";
                int jump = 0;
                for (int y = r.bottom() + 2 * scale; y < r.bottom() + room; ++y)
                    jump = std::max(jump, std::abs(away(shot.pixelColor(x, y + 1)) -
                                                   away(shot.pixelColor(x, y))));
                EXPECT_LE(jump, 24) << b->text().toStdString() << ": its glow ends in a line";
                EXPECT_LE(away(shot.pixelColor(x, r.bottom() + room)), 6)
                    << b->text().toStdString();
            }
            EXPECT_EQ(glowing, 2);
            arts->hide();
            const QImage bare = WidgetSnapshot::render(&page, scale);
            arts->show();
            // The whole band of the buttons' row, across the page.
            QRect band;
            for (KitButton* b : buttons)
                band |= QRect(b->mapTo(&page, QPoint(0, 0)) * scale, b->size() * scale);
            band.setLeft(0);
            band.setRight(shot.width() - 1);
            int crossed = 0;
            for (int y = band.top(); y <= band.bottom(); ++y)
                for (int x = band.left(); x <= band.right(); ++x)
                    crossed += shot.pixel(x, y) != bare.pixel(x, y);
            EXPECT_EQ(crossed, 0) << "the pictures draw over the buttons' row";

            // The sphere's halos end in the gaps beside it: with the sphere hidden, the boxes of
            // the pictures beside it look the same, but for its shadow's faint tail.
            auto* sphere = page.findChild<LiquidSphere*>();
            sphere->hide();
            const QImage noSphere = WidgetSnapshot::render(&page, scale);
            sphere->show();
            int boxes = 0;
            for (ArtView* art : page.findChildren<ArtView*>()) {
                const QByteArray kind = art->metaObject()->className();
                if (!kind.contains("RadarLens") && !kind.contains("OrbitRings"))
                    continue;
                ++boxes;
                const QRect box(art->mapTo(&page, art->artBox().topLeft()) * scale,
                                art->artBox().size() * scale);
                int drawnInto = 0;
                for (int y = box.top(); y <= box.bottom(); ++y)
                    for (int x = box.left(); x <= box.right(); ++x) {
                        const QColor a = shot.pixelColor(x, y), b = noSphere.pixelColor(x, y);
                        drawnInto += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                         std::abs(a.blue() - b.blue()) >
                                     6;
                    }
                EXPECT_EQ(drawnInto, 0)
                    << "the sphere draws into the " << kind.toStdString() << " box " << box.x()
                    << "," << box.y() << " " << box.width();
            }
            EXPECT_EQ(boxes, 2);
        }
    }
    // Row 4's path, cut in the middle as the table draws it, keeps its own ellipsis as its only
    // one, at the table's width and at any other too narrow for all of it.
    {
        FileTableGallery page;
        page.resize(page.sizeHint());
        page.show();
        QApplication::processEvents();
        auto* first = page.findChild<FileTable*>("firstTable");
        ASSERT_TRUE(first);
        const QString path = first->rows()[3].path;
        const qsizetype own = path.indexOf(QChar(0x2026));
        ASSERT_GT(own, 0);
        // The table's width for it, and every other a window or a font might give it.
        const qreal room = first->cells(first->rowRect(3)).name.width();
        const qreal whole = QFontMetricsF(AppFont::path()).horizontalAdvance(path);
        ASSERT_LT(room, whole);  // too narrow for all of it, here
        std::vector<qreal> widths = {room};
        for (qreal width = whole - 1; width > 60; width -= 3) {
            widths.push_back(width);
        }
        // At the table's width whole folder names give way, the path reading as one.
        EXPECT_EQ(RowText::line(AppFont::path(), path, room, Qt::ElideMiddle),
                  QString::fromUtf8("~/Library/Containers/\u2026/invoice-app.pkg"));
        for (const qreal width : widths) {
            const QString line = RowText::line(AppFont::path(), path, width, Qt::ElideMiddle);
            SCOPED_TRACE(line.toStdString() + " in " + std::to_string(width));
            EXPECT_EQ(line.count(QChar(0x2026)), 1);
            const qsizetype at = line.indexOf(QChar(0x2026));
            EXPECT_TRUE(path.left(own).startsWith(line.left(at)));
            EXPECT_TRUE(path.mid(own + 1).endsWith(line.mid(at + 1)));
            EXPECT_LE(QFontMetricsF(AppFont::path()).horizontalAdvance(line), width);
        }
    }
}

// The tree starts with the nine rows of its two open nodes; opening an unloaded node shows its
// loading line, and closing a parent keeps its open child open for next time.
TEST(Galleries, ListTreeOpensAndClosesByItsExpandedSet) {
    ListGallery gallery;
    gallery.adjustSize();
    gallery.show();
    auto* tree = gallery.findChild<CheckGroupList*>("tree");
    ASSERT_TRUE(tree);
    auto shown = [&] {
        QStringList out;
        for (std::size_t row = 0; row < tree->lineCount(); ++row) {
            const CheckTreeLine line = tree->line(row);
            out << (line.loading ? QString("…") : line.node->id) + QString::number(line.depth);
        }
        return out;
    };
    EXPECT_EQ(shown(),
              (QStringList{"s10", "s20", "g211", "p12", "p22", "g221", "g231", "s30", "s40"}));
    tree->toggleExpansion(*tree->line(0).node);
    EXPECT_TRUE(gallery.expanded.contains("s1"));
    EXPECT_EQ(shown().mid(0, 2), (QStringList{"s10", "…0"}));
    tree->toggleExpansion(*tree->line(2).node);  // Browsers closes
    QTRY_VERIFY_WITH_TIMEOUT(tree->isSettled(), 60000);
    EXPECT_EQ(shown(), (QStringList{"s10", "…0", "s20", "s30", "s40"}));
    EXPECT_TRUE(gallery.expanded.contains("g21"));
    tree->toggleExpansion(*tree->line(2).node);
    EXPECT_EQ(shown().mid(2, 3), (QStringList{"s20", "g211", "p12"}));
    // The row's button is placed once the rows are laid out, in a later turn of the loop.
    QTRY_VERIFY_WITH_TIMEOUT(tree->accessoryButton("s3") != nullptr || !tree->isVisible(), 60000);
}

// Controls change their own flag and nothing else: the first and third switch rows share one.
TEST(Galleries, ControlsWriteOnlyTheirOwnState) {
    StageGallery stage;
    stage.adjustSize();
    stage.show();
    const auto switches = stage.findChildren<SwitchRow*>();
    ASSERT_EQ(switches.size(), 3);
    emit switches[2]->toggled(false);
    EXPECT_EQ(stage.rows, (QList<bool>{false, false}));
    emit switches[0]->toggled(true);
    EXPECT_EQ(stage.rows, (QList<bool>{true, false}));
    const auto tiles = stage.findChildren<SelectTile*>();
    ASSERT_EQ(tiles.size(), 3);
    click(tiles[0], QRectF(tiles[0]->rect()).center());
    EXPECT_EQ(stage.tiles, (QList<bool>{false, true, false}));
    EXPECT_EQ(stage.rows, (QList<bool>{true, false}));

    PickerGallery picker;
    picker.show();
    auto* chips = picker.findChild<FilterChips*>();
    ASSERT_TRUE(chips);
    emit chips->selectionWritten(QString("large"));
    EXPECT_EQ(picker.filter, "large");
    EXPECT_EQ(picker.query, "photo");

    ScreenPiecesGallery pieces;
    pieces.show();
    auto* pill = pieces.findChild<GlassSwitchPill*>();
    ASSERT_TRUE(pill);
    QWidget* knob = pill->switchControl();
    click(knob, QRectF(knob->rect()).center());
    EXPECT_FALSE(pieces.on);
    click(knob, QRectF(knob->rect()).center());
    EXPECT_TRUE(pieces.on);

    // Still frames throughout unless the page is the live one: eight pictures, none running.
    for (bool live : {false, true}) {
        FirstRunGallery page(live);
        const auto arts = page.findChildren<ArtView*>();
        EXPECT_EQ(arts.size(), 8);
        for (const ArtView* art : arts) {
            EXPECT_EQ(art->isLive(), live) << art->metaObject()->className();
        }
    }
    FirstRunGallery firstRun(false);
    firstRun.show();
    auto* box = firstRun.findChild<AgreeBox*>();
    ASSERT_TRUE(box);
    click(box, QRectF(box->rect()).center());
    EXPECT_TRUE(firstRun.agreed);
    click(box, QRectF(box->rect()).center());
    EXPECT_FALSE(firstRun.agreed);

    ComponentGallery components;
    components.show();
    auto* danger = components.findChild<DangerButton*>();
    ASSERT_TRUE(danger);
    click(danger, QRectF(danger->rect()).center());
    EXPECT_FALSE(danger->isAsking());  // confirmed elsewhere: no dialog
}

// The search kit's page by keyboard alone: Tab reaches every piece that takes keys, in the order
// the page reads, each of its role and named; and the keys drive each piece.
TEST(Galleries, SearchKitWorksByKeyboardAlone) {
    SearchKitGallery page;
    page.resize(page.sizeHint());
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    const auto focus = [] { return QApplication::focusWidget(); };
    const auto tab = [&] { QTest::keyClick(focus(), Qt::Key_Tab); };
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(focus(), key, modifiers);
    };
    using A = QAccessible;
    const std::vector<std::pair<A::Role, QString>> table = {
        {A::Button, "Home"},
        {A::Button, "Remove Documents"},
        {A::Button, "Remove This year"},
        {A::EditableText, "Search files"},
        {A::Button, "Clear search"},
        {A::Grouping, "Kinds"},
        {A::List, "Results"},
        {A::Splitter, "Preview width"},
        {A::Button, "9: The quarterly report covers the spring"},
        {A::Button, "10: Send the report to finance by Friday"},
        {A::Button, "118: Appendix: how the report was made"},
        {A::Button, "Show 12 more"},
        {A::Button, "Open"},
        {A::Button, "Show in Folder"},
        {A::List, "Result tiles"},
        {A::EditableText, "Open a file"},
        {A::Button, "Clear"},
        {A::List, "Launcher results"},
        {A::Button, QString::fromUtf8("\u2303\u21e7K")},
        {A::Button, "Clear shortcut"},
        {A::Button, "Record shortcut"},
        {A::Button, "Rename"},
    };
    // Read as "role name", so that a failure says which stop differs.
    const auto stop = [](A::Role role, const QString& name) {
        return QString("%1 %2").arg(int(role)).arg(name).toStdString();
    };
    std::vector<std::string> expected;
    for (const auto& [role, name] : table) {
        expected.push_back(stop(role, name));
    }
    expected.push_back(expected.front());  // and round again
    page.setFocus();
    std::vector<std::string> seen;
    std::map<QString, QWidget*> at;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        tab();
        ASSERT_NE(focus(), nullptr);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(focus());
        ASSERT_NE(a, nullptr);
        seen.push_back(stop(a->role(), a->text(A::Name)));
        at[a->text(A::Name)] = focus();
    }
    ASSERT_EQ(seen, expected);

    // The arrows in the query move through the results; Shift extends.
    at["Search files"]->setFocus();
    press(Qt::Key_Down);
    press(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(page.results.cursor, "r3");
    EXPECT_EQ(page.results.selected.size(), 2u);
    // The launcher's own field moves through its own results.
    at["Open a file"]->setFocus();
    press(Qt::Key_Down);
    EXPECT_EQ(page.launcherResults.cursor, "r2");
    EXPECT_EQ(page.results.cursor, "r3");
    // A chip removed from the keyboard; the keyboard stays in the bar's text.
    at["Remove This year"]->setFocus();
    press(Qt::Key_Space);
    ASSERT_EQ(page.chips.size(), 1u);
    EXPECT_EQ(focus(), at["Search files"]);
    // The facets by arrows.
    at["Kinds"]->setFocus();
    press(Qt::Key_Left);
    EXPECT_EQ(page.facet, "images");
    // The divider steps the split; the grid takes all four arrows.
    const double share = page.previewShare;
    at["Preview width"]->setFocus();
    press(Qt::Key_Left);
    EXPECT_NEAR(page.previewShare, share - 0.05, 1e-9);
    at["Result tiles"]->setFocus();
    press(Qt::Key_Right);
    EXPECT_EQ(page.tiles.cursor, "r3");
    // A shortcut recorded from the keyboard: Space starts, the next combination is taken.
    at["Record shortcut"]->setFocus();
    press(Qt::Key_Space);
    press(Qt::Key_J, Qt::ControlModifier);
    ASSERT_TRUE(page.noHotkey.has_value());
    EXPECT_EQ(page.noHotkey->key, "J");
    EXPECT_TRUE(page.noHotkey->control);
    // Rename: the stem is chosen, typing replaces it, Return keeps the extension.
    at["Rename"]->setFocus();
    press(Qt::Key_Space);
    ASSERT_TRUE(tovra::ui::testing::eventually(
        [&] { return qobject_cast<QLineEdit*>(focus()) != nullptr; }));
    EXPECT_EQ(qobject_cast<QLineEdit*>(focus())->selectedText(), "archive.tar");
    QTest::keyClicks(focus(), "backup");
    press(Qt::Key_Return);
    EXPECT_EQ(page.fileName, "backup.gz");
    EXPECT_EQ(focus(), at["Rename"]);
    // Space in the results shows the cursor's file; the preview's arrows move the results.
    at["Results"]->setFocus();
    press(Qt::Key_Space);
    QuickLookBridge* quickLook = page.quickLook();
    ASSERT_TRUE(quickLook->isVisible());
    EXPECT_EQ(quickLook->index(), 2);
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        window = w->isVisible() && w->accessibleName() == "Quick Look" ? w : window;
    }
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(page.results.cursor, "r4");
    EXPECT_EQ(quickLook->index(), 3);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(quickLook->isVisible());
}
