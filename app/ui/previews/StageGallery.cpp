#include "app/ui/previews/Galleries.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMap>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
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

// `text` centred over `under`, which keeps drawing behind it.
QWidget* withCentredText(QWidget* under, const QString& text, const QFont& font) {
    auto* layout = new QVBoxLayout(under);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new AppLabel(text, font, AppPalette::textPrimary);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 0, Qt::AlignCenter);
    return under;
}

// The text in the middle of a picture, on the picture's own centre (its box, bleed aside).
ArtView* artWithText(ArtView* art, const QString& text, const QFont& font) {
    auto* label = new AppLabel(text, font, AppPalette::textPrimary);
    label->setAlignment(Qt::AlignCenter);
    art->setContent(label);
    return art;
}

// A row whose pieces draw past it, as they would on a stage: the row holds its place in the
// page's column, and the pieces lie on a layer of the page's own, `reach` larger on every side
// (less where the page ends), so that what they draw around them fades out over the page instead
// of ending at the row's edge. `place` puts the pieces on the layer, given the row and the layer
// in page coordinates.
class OverflowingRow : public QWidget {
  public:
    OverflowingRow(QMargins reach, QWidget* page) : reach_(reach), layer_(new QWidget(page)) {
        layer_->setProperty("tovraFloatsOver", true);  // over the page by design
    }
    QWidget* layer() const { return layer_; }
    QMargins reach() const { return reach_; }

  protected:
    virtual void place(const QRect& row, const QRect& layer) = 0;

    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        placeLayer();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        placeLayer();
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        layer_->show();
        layer_->raise();
        placeLayer();
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        layer_->hide();
    }

  private:
    void placeLayer() {
        QWidget* page = layer_->parentWidget();
        const QRect row(mapTo(page, QPoint(0, 0)), size());
        const QRect layer = row.marginsAdded(reach_) & page->rect();
        layer_->setGeometry(layer);
        place(row, layer);
    }

    QMargins reach_;
    QWidget* layer_;
};

// A row of pictures, each in a box of the row's height, whose shadows and glows fall over the
// page around the row and over each other. Its layer takes no clicks.
class OverflowingArtRow : public OverflowingRow {
  public:
    // `ownReach`: how far past its box a picture draws what must stay out of its neighbours'
    // boxes (the sphere's halos). Such a picture takes the room the others leave past a square
    // of the row's height each, and draws in a square that keeps that reach within its room and
    // the gaps beside it.
    OverflowingArtRow(QList<ArtView*> arts, int height, int spacing, QMargins reach, QWidget* page,
                      QMap<ArtView*, int> ownReach = {})
        : OverflowingRow(reach, page),
          arts_(std::move(arts)),
          spacing_(spacing),
          ownReach_(std::move(ownReach)) {
        setFixedHeight(height);
        layer()->setAttribute(Qt::WA_TransparentForMouseEvents);
        for (ArtView* art : arts_) {
            art->setParent(layer());
            art->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }

  protected:
    void place(const QRect& row, const QRect& layer) override {
        const int n = int(arts_.size());
        const int free = row.width() - spacing_ * std::max(0, n - 1);
        const int reaching = int(std::count_if(arts_.cbegin(), arts_.cend(),
                                               [&](ArtView* a) { return ownReach_.contains(a); }));
        int plain = n > 0 ? free / n : 0;
        int wide = plain;
        if (reaching > 0 && reaching < n) {
            plain = std::min(plain, row.height());
            wide = (free - plain * (n - reaching)) / reaching;
        }
        int x = row.left() - layer.left();
        for (int i = 0; i < n; ++i) {
            const auto own = ownReach_.constFind(arts_[i]);
            const int width = own != ownReach_.cend() ? wide : plain;
            QRect box(x, row.top() - layer.top(), width, row.height());
            x += width + spacing_;
            if (own != ownReach_.cend()) {
                // One point spare each side for the halo's antialiased edge and the centre's
                // rounding.
                const int side = std::clamp(width + 2 * (spacing_ - *own - 1), 0, row.height());
                box = QRect(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
            }
            const QRect drawn = box.marginsAdded(reach()) & QRect(QPoint(0, 0), layer.size());
            arts_[i]->setGeometry(drawn);
            arts_[i]->setBleed(QMargins(box.left() - drawn.left(), box.top() - drawn.top(),
                                        drawn.right() - box.right(),
                                        drawn.bottom() - box.bottom()));
        }
    }

  private:
    QList<ArtView*> arts_;
    int spacing_;
    QMap<ArtView*, int> ownReach_;
};

// A row of large buttons whose glows fade out below and beside them: a button's glow is drawn
// only inside its parent, here a layer with the glow's room around the row.
class OverflowingButtonRow : public OverflowingRow {
  public:
    OverflowingButtonRow(QList<QWidget*> buttons, int spacing, QWidget* page)
        : OverflowingRow(buttonShadowRoom(ButtonSize::large), page) {
        auto* line = new QHBoxLayout(layer());
        line->setSpacing(spacing);
        int height = 0;
        for (QWidget* b : buttons) {
            line->addWidget(b, 0, Qt::AlignVCenter);
            height = std::max(height, b->sizeHint().height());
        }
        line->addStretch(1);
        setFixedHeight(height);
    }

  protected:
    void place(const QRect& row, const QRect& room) override {
        layer()->layout()->setContentsMargins(row.left() - room.left(), row.top() - room.top(),
                                              room.right() - row.right(),
                                              room.bottom() - row.bottom());
    }
};

QImage symbolImage(const QString& symbol, int side = 64) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    AppSymbols::paint(painter, QRectF(0, 0, side, side), symbol,
                      AppPalette::accentInfo.resolve(false));
    return image;
}

}  // namespace gallerykit

using namespace gallerykit;

StageGallery::StageGallery(QWidget* parent) : GalleryPage(760, 16, false, parent) {
    setObjectName("StageGallery");
    auto* c = column();
    const std::vector<FrostPatch> patches = {{"a", AppPalette::accentConfirm, 2400},
                                             {"b", AppPalette::accentInfo, 1900},
                                             {"c", AppPalette::accentDanger, 640},
                                             {"d", AppPalette::accentWarning, 1500}};
    const std::vector<ScanSegment> segments = {{"a", AppPalette::accentConfirm, 2400, true, false},
                                               {"b", AppPalette::accentInfo, 1900, true, false},
                                               {"c", AppPalette::accentWarning, 640, false, true},
                                               {"d", AppPalette::accentDanger, 0, false, false}};
    std::vector<SweepStep> steps;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        steps.push_back({segments[i].id, segments[i].tint, segments[i].weight,
                         i == 0   ? 1.0
                         : i == 1 ? 0.4
                                  : 0.0,
                         i == 1});
    }
    const QFont paneFont = AppFont::system(40, FontWeight::heavy);
    c->addWidget(framed(
        filledRow(
            12,
            {withCentredText(new FrostPane(patches, true, 0), galleryText("46%"), paneFont),
             withCentredText(new FrostPane(patches, false, 0.4), galleryText("6.8 GB"), paneFont),
             withCentredText(new FrostPane(patches, false, 1), galleryText("Clear"), paneFont)}),
        0, 180));

    c->addWidget(rowWidget(24, {new LegendItem("First", "2.4 GB", AppPalette::accentConfirm, false),
                                new LegendItem("Second", "1.9 GB", AppPalette::accentInfo, false),
                                new LegendItem("Fourth", "0 KB", AppPalette::accentDanger, true)}));

    QList<QWidget*> tileWidgets;
    const struct {
        const char* title;
        const char* note;
        const char* symbol;
        ColorPair tint;
    } tileSpecs[] = {
        {"First kind", "Short note", "internaldrive", AppPalette::accentConfirm},
        {"Second kind", "Short note", "square.grid.2x2", AppPalette::accentInfo},
        {"Third kind", "Off by default", "chevron.left.forwardslash.chevron.right",
         AppPalette::textSecondary},
    };
    for (int i = 0; i < 3; ++i) {
        const auto& t = tileSpecs[i];
        tileWidgets << new SelectTile(
            t.title, QString(t.note), t.symbol, t.tint,
            ValueBinding<bool>{[this, i] { return tiles[i]; },
                               [this, i](const bool& v) { tiles[i] = v; }});
    }
    c->addWidget(rowWidget(12, tileWidgets));

    c->addWidget(new ShareBar({{"a", AppPalette::accentConfirm, 5, true},
                               {"b", AppPalette::accentInfo, 3, true},
                               {"c", AppPalette::accentWarning, 1, false}},
                              10, std::nullopt));

    auto* first = new SwitchRow("First kind", QString("Short note"), "2.4 GB", "internaldrive",
                                AppPalette::accentConfirm, rows[0], "Include", true, std::nullopt,
                                QString("Review"), false, [] {});
    auto* second = new SwitchRow("Second kind", QString("Short note"), "1.9 GB", "clock",
                                 AppPalette::accentNeutral, rows[1], "Include", true, std::nullopt,
                                 QString("Review"), true, [] {});
    auto* third = new SwitchRow("Third kind", QString("Needs a password"), "120 MB", "gearshape",
                                AppPalette::accentInfo, rows[0], "Include", true,
                                SwitchRow::Action{"Unlock", "lock.fill", QString(), [] {}},
                                QString("Review"), false, [] {});
    // The first and third rows share one flag, so either switch moves both.
    auto shareFirst = [this, first, third](bool v) {
        rows[0] = v;
        first->setOn(v);
        third->setOn(v);
    };
    connect(first, &SwitchRow::toggled, this, shareFirst);
    connect(third, &SwitchRow::toggled, this, shareFirst);
    connect(second, &SwitchRow::toggled, this, [this](bool v) { rows[1] = v; });
    c->addWidget(glassPanel(columnWidget(0, {first, second, third}), 16, 6));

    c->addWidget(new OverflowingButtonRow(
        {new ConfirmButton("Confirm 6.4 GB", false, ButtonSize::large, {}),
         new SecondaryButton("Stop", ButtonSize::large, {}),
         new DangerButton("Delete 3.7 GB", ButtonSize::large, AlreadyConfirmed{}, [] {})},
        12, this));
    // The sphere's halos reach 56 points past its ball, the ball as high as the row: room above
    // the row keeps them off the buttons.
    c->addSpacing(StageGallery::haloRoom);

    const QFont small = AppFont::system(13, FontWeight::heavy);
    // Shadows reach about twice their blur past a picture: 100 points leaves them to fade out.
    auto* sphere = artWithText(new LiquidSphere(0.5, AppPalette::accentConfirm, false),
                               galleryText("50%"), AppFont::system(24, FontWeight::heavy));
    c->addWidget(new OverflowingArtRow(
        {new RadarLens(segments, false), sphere,
         artWithText(new OrbitRings(segments, false), galleryText("4.9 GB"), small),
         artWithText(new SweepVortex(steps, false), galleryText("2.1 GB"), small)},
        160, 12, QMargins(100, 100, 100, 140), this, {{sphere, LiquidSphere::haloReach}}));
    c->addWidget(framed(new GlassMosaic(segments, 0.6, false), 0, 120));
    c->addWidget(framed(new GlassBlinds(segments, 0.5, false, false), 0, 100));

    std::vector<QImage> icons(10, symbolImage("app.fill"));
    auto* trash = new QWidget;
    trash->setFixedSize(240, 120);
    auto* drop = new TrashDrop(symbolImage("app.fill"), false, trash);
    drop->setGeometry(60, 30, 120, 60);
    c->addWidget(
        rowWidget(12, {framed(withCentredText(new IconOrbit(icons, false), galleryText("10"),
                                              AppFont::system(16, FontWeight::heavy)),
                              160, 160),
                       trash}));

    // At its own height: squeezed, its titles get none and its icons are cut.
    c->addWidget(new GlassShelf({{"a", symbolImage("app.fill"), "First", QString("1.2 GB")},
                                 {"b", symbolImage("app.fill"), "Second", std::nullopt}},
                                5));
    c->addWidget(new StepSegments(3, 1, 0.5));

    auto* counts = columnWidget(0, {new CountRow(11, "In use", QString("Short note"), false, [] {}),
                                    new CountRow(3, "Kept", QString("Short note"), true, [] {})});
    auto* countRow = new QWidget;
    auto* countLayout = new QHBoxLayout(countRow);
    countLayout->setContentsMargins(0, 0, 0, 0);
    countLayout->setSpacing(16);
    countLayout->addWidget(new CheckBadge(AppPalette::accentConfirm, 64), 0, Qt::AlignVCenter);
    countLayout->addWidget(glassPanel(counts, 16, 6), 1, Qt::AlignVCenter);
    c->addWidget(countRow);

    c->addWidget(new BottomActionBar(
        kUnbounded, false,
        new AppLabel(galleryText("3 of 6 selected"), AppFont::body(), AppPalette::textSecondary),
        {new ConfirmButton("Scan", false, ButtonSize::large, {})}));
}

}  // namespace tovra::ui
