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

namespace tovra::ui {

namespace gallerykit {

constexpr qreal kUnbounded = std::numeric_limits<qreal>::infinity();

// A horizontal stack. Pieces keep their own size and gather at the leading edge, or with
// `fill` share the width equally and take the row's height (art framed to a height).
QWidget* rowWidget(int spacing, QList<QWidget*> items, Qt::Alignment align = Qt::AlignVCenter,
                   bool fill = false) {
    auto* w = new QWidget;
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items) {
        if (fill) {
            layout->addWidget(item, 1, align);
        } else {
            layout->addWidget(item, 0, align);
        }
    }
    if (!fill) {
        layout->addStretch(1);
    }
    return w;
}

QWidget* filledRow(int spacing, QList<QWidget*> items, Qt::Alignment align = {}) {
    return rowWidget(spacing, std::move(items), align, true);
}

QWidget* columnWidget(int spacing, QList<QWidget*> items, Qt::Alignment align = {}) {
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items) {
        layout->addWidget(item, 0, align);
    }
    return w;
}

// The glass panel of a rounded rectangle, its content padded.
QWidget* glassPanel(QWidget* content, qreal radius, int padding) {
    auto* box = new SurfaceBox(Surface::glassy(radius));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(content);
    return box;
}

QWidget* framed(QWidget* w, int width, int height) {
    if (width > 0 && height > 0) {
        w->setFixedSize(width, height);
    } else if (width > 0) {
        w->setFixedWidth(width);
    } else if (height > 0) {
        w->setFixedHeight(height);
    }
    return w;
}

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
    OverflowingArtRow(QList<ArtView*> arts, int height, int spacing, QMargins reach, QWidget* page)
        : OverflowingRow(reach, page), arts_(std::move(arts)), spacing_(spacing) {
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
        const int width = n > 0 ? (row.width() - spacing_ * (n - 1)) / n : 0;
        for (int i = 0; i < n; ++i) {
            const QRect box(row.left() + i * (width + spacing_) - layer.left(),
                            row.top() - layer.top(), width, row.height());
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

// A file row with the texts every sample row has; callers set the rest.
FileTableRow fileRow(QString id, QString name, QString path, QString size, QString date) {
    FileTableRow r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.path = std::move(path);
    r.sizeText = std::move(size);
    r.dateText = std::move(date);
    return r;
}

// A table as tall as its header and rows: a gallery shows every row without scrolling.
FileTable* shownWhole(FileTable* table, int rows) {
    const QWidget* header = table->findChildren<QWidget*>().first();
    table->setFixedHeight(header->maximumHeight() +
                          qCeil(rows * (FileTable::rowHeight + FileTable::rowGap)) + 4);
    return table;
}

QImage symbolImage(const QString& symbol, int side = 64) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    AppSymbols::paint(painter, QRectF(0, 0, side, side), symbol,
                      AppPalette::accentInfo.resolve(false));
    return image;
}

QString galleryText(const char* literal) {
    return QCoreApplication::translate("Galleries", literal);
}

// A colour sample: a rounded rectangle of the colour above its name.
class Swatch : public QWidget {
  public:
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

QWidget* swatch(ColorPair color, const QString& name) {
    auto* sample = new Swatch(color);
    auto* label = new AppLabel(name, AppFont::caption(), AppPalette::textSecondary);
    return columnWidget(4, {sample, label}, Qt::AlignHCenter);
}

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
        const qreal side = std::min<qreal>(AppSymbols::sideForPointSize(13), height());
        const QRectF glyph(QPointF(0, 0), QSizeF(side, side));
        AppSymbols::paint(p, glyph.translated(QRectF(rect()).center() - glyph.center()), symbol_,
                          AppPalette::textSecondary.resolve(this));
    }

  private:
    QString symbol_;
};

// A page clipped to a rounded rectangle with a hairline outline over its edge.
class RoundedClip : public QWidget {
  public:
    RoundedClip(QWidget* content, qreal radius) : radius_(radius) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        outline_ = new QWidget(this);
        outline_->setAttribute(Qt::WA_TransparentForMouseEvents);
        outline_->installEventFilter(this);
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), event->size()), radius_, radius_);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
        outline_->setGeometry(rect());
        outline_->raise();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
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

// A secondary-button look painted into a list row's accessory column.
CheckGroupList::Accessory unlockAccessory(const QString& title) {
    const QFont font = AppFont::body();
    const qreal width = QFontMetricsF(font).horizontalAdvance(title) + 24;
    return CheckGroupList::Accessory{
        width,
        [title, font](QPainter& p, const QRectF& r, bool dark) {
            const qreal h = std::min<qreal>(r.height(), QFontMetricsF(font).height() + 8);
            const QRectF pill(r.left(), r.center().y() - h / 2, r.width(), h);
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(AppPalette::strokeHairline.resolve(dark), 1));
            p.setBrush(AppPalette::bgSubtle.resolve(dark));
            p.drawRoundedRect(pill, h / 2, h / 2);
            p.setFont(font);
            p.setPen(AppPalette::textPrimary.resolve(dark));
            p.drawText(pill, Qt::AlignCenter, title);
            p.restore();
        },
        title, [] {}};
}

}  // namespace gallerykit

using namespace gallerykit;

GalleryPage::GalleryPage(int width, int spacing, bool contentBackground, QWidget* parent)
    : QWidget(parent), content_(contentBackground) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(spacing);
    if (width > 0) {
        setFixedWidth(width);
    }
}

void GalleryPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(
        rect(), (content_ ? AppPalette::bgContent : AppPalette::bgWindow).resolve(this));
}

// ---------------------------------------------------------------------------------------------

ComponentGallery::ComponentGallery(QWidget* parent) : GalleryPage(900, 24, false, parent) {
    setObjectName("ComponentGallery");
    auto* c = column();
    c->addWidget(new ScreenHeader("Screen title", QString("Subtitle"),
                                  {new SecondaryButton("Rescan", ButtonSize::regular, {})}));

    auto* tiles = columnWidget(
        8,
        {new StatTile("Caches", QString("8.1 GB"), "wand.and.sparkles", StatTile::State::done),
         new StatTile("Installers", QString("1.2 GB"), "arrow.down.app", StatTile::State::running),
         new StatTile("Projects", std::nullopt, "shippingbox", StatTile::State::idle)});
    c->addWidget(rowWidget(24, {new ScanButton("Scan", false, std::nullopt, 168, {}),
                                new ScanButton("Stop", true, 0.62, 168, {}), tiles}));

    c->addWidget(rowWidget(
        12, {new ResultCard("Caches", "wand.and.sparkles", std::int64_t(8'100'000'000), true,
                            std::nullopt, "412 items", "unknown", QString("Review"), [] {}),
             new ResultCard("Projects", "shippingbox", std::nullopt, false, std::nullopt,
                            "3 folders", "unknown", QString("Review"), [] {})}));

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

    c->addWidget(rowWidget(24,
                           {new DoneState(
                                "Freed 12.1 GB", {"Free: 45.3 GB (+12.1 GB)"},
                                QString("View history"), [] {}, false, new QWidget),
                            new EmptyState("Already tidy", QString("Nothing to clean right now."),
                                           std::nullopt, {}, new QWidget)},
                           Qt::AlignTop));
}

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
    ConfirmDialogContent third{"Restart now?",
                               "The new setting applies after a restart.",
                               {},
                               std::nullopt,
                               "Restart",
                               "Later",
                               "+%1",
                               ConfirmDialogContent::Tone::confirm};
    for (const auto& content : {first, second, third}) {
        layout->addWidget(new ConfirmDialog(
                              content, [] {}, [] {}),
                          0, Qt::AlignHCenter);
    }
}

// ---------------------------------------------------------------------------------------------

std::vector<FileTableRow> FileTableGallery::firstRows() {
    auto row = [](QString id, QString name, QString path, QString size, QString date,
                  QString symbol, QString detail, bool selectable) {
        FileTableRow r = fileRow(std::move(id), std::move(name), std::move(path), std::move(size),
                                 std::move(date));
        r.systemImage = std::move(symbol);
        r.detailText = std::move(detail);
        r.selectable = selectable;
        return r;
    };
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

FileTableGallery::FileTableGallery(QWidget* parent) : GalleryPage(760, 24, false, parent) {
    setObjectName("FileTableGallery");
    auto* c = column();
    auto* full = new FileTable(
        firstRows(), FileTableHeaders{"Name", QString("Source"), "Age", "Size"},
        Binding<QSet<QString>>::to(selection), Binding<FileTableSort>::to(sort),
        Binding<std::optional<QString>>::to(highlight), "Select all",
        [](const FileTableRow&) {
            return std::vector<CheckNodeMenuAction>{{"Show in Finder", QString("folder"), [] {}}};
        },
        [](const FileTableRow&) {});
    full->setObjectName("firstTable");
    shownWhole(full, 5);
    c->addWidget(glassPanel(full, 20, 0));

    auto badged = [](QString id, QString name, QString path, QString size, QString date,
                     QString detail, QString badge, ColorPair tint, bool flagged) {
        FileTableRow r = fileRow(std::move(id), std::move(name), std::move(path), std::move(size),
                                 std::move(date));
        r.detailText = std::move(detail);
        r.badgeText = std::move(badge);
        r.badgeTint = tint.resolve(false);
        r.flagged = flagged;
        return r;
    };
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

    auto* bare =
        new FileTable({fileRow("a", "report.pdf", "~/Documents/report.pdf", "2 MB", "yesterday")},
                      FileTableHeaders{"Name", std::nullopt, "Modified", "Size"}, std::nullopt,
                      std::nullopt, std::nullopt, QString());
    bare->setObjectName("thirdTable");
    shownWhole(bare, 1);
    c->addWidget(bare);
}

// ---------------------------------------------------------------------------------------------

FirstRunGallery::FirstRunGallery(bool live, QWidget* parent)
    : GalleryPage(980, 16, true, parent), live_(live) {
    setObjectName("FirstRunGallery");
    auto* c = column();
    auto* first = filledRow(12, {new PrivacyShieldArt(live), new DriveAccessArt(false, live),
                                 new DriveAccessArt(true, live), new DragIntoListArt({}, live)});
    c->addWidget(framed(first, 0, 150));
    auto* second =
        filledRow(12, {new MenuBarDropArt({}, live), new TerminalArt(live), new QWidget});
    c->addWidget(framed(second, 0, 150));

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
    c->addWidget(framed(new RoundedClip(step, 16), 0, 420));

    c->addWidget(new PermissionGuidePanel(
        "Drag the app into the list", "Then turn on the switch next to it.",
        QString::fromUtf8("Waiting\u2026"), "Back", [] {}, new DragIntoListArt({}, live),
        new GuideDragTile(AppSymbols::icon("app.dashed"), "App", "Drag me")));
}

// ---------------------------------------------------------------------------------------------

FoundationsPreview::FoundationsPreview(QWidget* parent) : GalleryPage(420, 16, true, parent) {
    setObjectName("FoundationsPreview");
    auto* c = column();
    c->addWidget(
        new AppLabel(galleryText("Screen title"), AppFont::screenTitle(), AppPalette::textPrimary));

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

// ---------------------------------------------------------------------------------------------

namespace gallerykit {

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
    g21.children = std::vector<CheckNode>{p1, p2};
    auto g22 =
        node("g22", "Old Chrome build", QString("1 item"), "90 MB", CheckState::off, true, true);
    auto g23 = node("g23", "Firefox session", QString("runs with its section"), "12 MB",
                    CheckState::mixed, false, false);
    auto s1 = node("s1", "User essentials", std::nullopt, "2.5 GB", CheckState::on, true, true);
    auto s2 = node("s2", "Browsers", std::nullopt, "786 MB", CheckState::mixed, true, true);
    s2.children = std::vector<CheckNode>{g21, g22, g23};
    auto s3 = node("s3", "System", std::nullopt, QString::fromUtf8("\u2014"), CheckState::off, true,
                   false);
    s3.chips = {{"needs admin", StatusChip::Kind::warning, QString("lock.fill")}};
    s3.dimmed = true;
    auto s4 = node("s4", "Developer tools", std::nullopt, "unknown", CheckState::on, true, true);
    s4.chips = {{"in use", StatusChip::Kind::neutral, std::nullopt}};
    return {s1, s2, s3, s4};
}

}  // namespace gallerykit

ListGallery::ListGallery(QWidget* parent) : GalleryPage(760, 24, false, parent) {
    setObjectName("ListGallery");
    auto* c = column();
    auto* tree = new CheckGroupList(
        sampleTree(), Binding<QSet<QString>>::to(expanded), QString::fromUtf8("Loading\u2026"),
        CheckListStyle::stacked, [](const CheckNode&) {}, [](const CheckNode&) {},
        [](const CheckNode& n) {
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
    shownWhole(table, 2);
    c->addWidget(table);
}

// ---------------------------------------------------------------------------------------------

PickerGallery::PickerGallery(QWidget* parent) : GalleryPage(560, 16, false, parent) {
    setObjectName("PickerGallery");
    auto* c = column();
    auto* first = new SearchField(query, "Search", "Clear");
    connect(first, &SearchField::textEdited, this, [this](const QString& t) { query = t; });
    auto* second = new SearchField(empty, "Search", "Clear");
    connect(second, &SearchField::textEdited, this, [this](const QString& t) { empty = t; });
    c->addWidget(rowWidget(12, {framed(first, 220, 0), framed(second, 220, 0)}));

    auto* chips = new FilterChips({{QString("all"), "All", 42},
                                   {QString("rare"), "Rarely used", 7},
                                   {QString("large"), "Large", 5},
                                   {QString("brew"), "Homebrew", std::nullopt}},
                                  filter);
    connect(chips, &FilterChips::selectionWritten, this, [this, chips](const QVariant& id) {
        filter = id.toString();
        chips->setSelection(id);
    });
    c->addWidget(chips);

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
    auto* listsRow = new QHBoxLayout(lists);
    listsRow->setContentsMargins(0, 0, 0, 0);
    listsRow->setSpacing(12);
    auto* filled = new PathListEditor(
        {"~/Projects", "~/Work/client-a", "/Volumes/Archive/code"}, {"/Volumes/Archive/code"},
        {add, "Remove", "not found", "No folders"}, [] {}, [](const QString&) {});
    filled->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    listsRow->addWidget(filled, 0, Qt::AlignTop);
    listsRow->addWidget(
        new PathListEditor(
            {}, {}, {add, "Remove", QString(), "No folders yet"}, [] {}, [](const QString&) {}),
        1, Qt::AlignTop);
    c->addWidget(lists);
}

// ---------------------------------------------------------------------------------------------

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
    c->addWidget(rowWidget(
        24, {framed(intro, 420, 360), framed(valueDone, 460, 420), framed(headlineDone, 360, 420)},
        Qt::AlignTop));

    auto* cpu = columnWidget(
        0, {new MetricValue("45%", std::nullopt, MetricValue::Size::large),
            framed(new Sparkline({20, 35, 50, 45, 60, 40, 45}, ChartMath::ClosedRange{0, 100}, 30,
                                 std::nullopt, true, 1.5, QString("CPU")),
                   0, 30)});
    auto* disk = columnWidget(
        0, {new MetricValue("92% used", AppPalette::accentDanger, MetricValue::Size::medium),
            new MeterBar(0.92, AppPalette::accentDanger),
            new InfoLine("Free", "40 GB of 500 GB", std::nullopt)});
    auto* net =
        columnWidget(0, {new MetricValue("1.2 MB/s", std::nullopt, MetricValue::Size::small),
                         new InfoLine("en0", "192.168.1.24", std::nullopt),
                         new InfoLine("Applications", "48 GB", AppPalette::chart2)});
    auto* cards = filledRow(
        12,
        {new MetricCard("CPU", "cpu", 132.0, new StatusChip("Normal", StatusChip::Kind::neutral),
                        cpu),
         new MetricCard("Disk", "internaldrive", 132.0, new ShortcutChip("Clean", [] {}), disk),
         new MetricCard("Network", "network", std::nullopt, net)},
        Qt::AlignTop);
    c->addWidget(framed(cards, 760, 0));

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
    connect(pill, &GlassSwitchPill::toggled, this, [this](bool v) { on = v; });
    auto* menu = new GlassPillMenu("Macintosh HD", "internaldrive", "Volume",
                                   [](QMenu* m) { m->addAction("Macintosh HD"); });
    c->addWidget(rowWidget(
        24, {pill, menu, framed(new PanelDisclosure("Already fine", 6, false, [] {}), 220, 0),
             framed(new PanelDisclosure("Already fine", 6, true, [] {}), 220, 0)}));
    backdrop_->lower();
}

void ScreenPiecesGallery::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
}

void ScreenPiecesGallery::resizeEvent(QResizeEvent* event) {
    backdrop_->setGeometry(QRect(QPoint(0, 0), event->size()));
    QWidget::resizeEvent(event);
}

// ---------------------------------------------------------------------------------------------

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
    c->addWidget(new OverflowingArtRow(
        {new RadarLens(segments, false),
         artWithText(new LiquidSphere(0.5, AppPalette::accentConfirm, false), galleryText("50%"),
                     AppFont::system(24, FontWeight::heavy)),
         artWithText(new OrbitRings(segments, false), galleryText("4.9 GB"), small),
         artWithText(new SweepVortex(steps, false), galleryText("2.1 GB"), small)},
        160, 12, QMargins(100, 100, 100, 140), this));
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

// ---------------------------------------------------------------------------------------------

const std::vector<GalleryEntry>& galleries() {
    static const std::vector<GalleryEntry> all = {
        {"components", "Components", [] { return new ComponentGallery; }},
        {"dialogs", "Confirmation dialogs", [] { return new ConfirmDialogPreview; }},
        {"file-tables", "File tables", [] { return new FileTableGallery; }},
        {"first-run", "First run", [] { return new FirstRunGallery(false); }},
        {"first-run-live", "First run (animated)", [] { return new FirstRunGallery(true); }},
        {"foundations", "Foundations", [] { return new FoundationsPreview; }},
        {"lists", "Lists", [] { return new ListGallery; }},
        {"pickers", "Pickers", [] { return new PickerGallery; }},
        {"screen-pieces", "Screen pieces", [] { return new ScreenPiecesGallery; }},
        {"search-kit", "Search kit", [] { return new SearchKitGallery; }},
        {"stage", "Stage", [] { return new StageGallery; }},
    };
    return all;
}

}  // namespace tovra::ui
