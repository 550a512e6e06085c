/*
 * Builds and paints a narrow guide panel: a column of artwork, texts and an icon tile, closed by a
 * row with a progress chip and a button back. The constructors do all the assembly; afterwards the
 * paint handlers just draw the surfaces and the icon. The panel takes the tile as a plain widget
 * made by its caller, so neither depends on the other. The chip's tint strength is written twice,
 * for painting and for choosing a readable text colour, and both must agree.
 */
#include "app/ui/settings/PermissionGuide.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/controls/PlainButton.h"
#include "app/ui/feedback/ChaseDots.h"
#include "app/ui/layout/CappedWidth.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppMetrics.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

constexpr qreal kPermissionGuideIcon = 44;

// The icon in its 44-point frame, with a soft shadow below it.
class TileIcon : public QWidget {
  public:
    TileIcon(const QIcon& icon, QWidget* parent) : QWidget(parent), icon_(icon) {
        setFixedSize(qRound(kPermissionGuideIcon),
                     qRound(kPermissionGuideIcon) + 6);  // room for the shadow
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal dpr = AppSymbols::deviceScale(painter);
        const QList<QSize> sizes = icon_.availableSizes();
        // The last listed size supplies just the aspect ratio, since iconFit scales it anyway. An
        // icon that lists no sizes is taken as square.
        const QSize source = sizes.isEmpty() ? QSize(256, 256) : sizes.last();
        const QSizeF fit = GuideDragTile::iconFit(QSizeF(source));
        // Centres the fitted image in the square: a 256 by 128 source fits to 44 by 22 and so
        // starts at x 0, y 11.
        const QRectF frame((kPermissionGuideIcon - fit.width()) / 2,
                           (kPermissionGuideIcon - fit.height()) / 2, fit.width(), fit.height());
        // The shadow: black at 18 %, soft, 3 points down.
        for (int i = 3; i > 0; --i) {
            // Three translucent layers pile up, widest first, so the middle is darkest and the rim
            // fades. At i = 3 the layer ends 6 points below the image, which for a full-height
            // icon is 44 + 6 = 50, the widget's bottom edge; a deeper shadow needs a taller
            // widget.
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 14));
            painter.drawRoundedRect(frame.adjusted(-i, 3 - i + 1, i, 3 + i), 8 + i, 8 + i);
        }
        // Asks for device resolution: at a scale of 2, a 44 by 22 fit requests 88 by 44 pixels.
        // The whole pixmap is then drawn into the frame, so an icon that returns another size
        // still fills the right area.
        const QPixmap pixmap = icon_.pixmap((fit * dpr).toSize());
        painter.drawPixmap(frame, pixmap, QRectF(pixmap.rect()));
    }

  private:
    QIcon icon_;
};

// The chip's warning text, deepened where the warning colour is too light to read on the
// chip's tint over any surface the chip may sit on.
ColorPair waitingText() {
    auto side = [](bool dark) {
        QColor text = AppPalette::accentWarningDeep.resolve(dark);
        for (const ColorPair& ground : {AppPalette::bgWindow, AppPalette::bgContent,
                                        AppPalette::bgCard, AppPalette::bgSubtle}) {
            // The chip is translucent, so the text is judged against the tint laid over each
            // surface. The 0.16 must match the one in the chip's paintEvent, or the text is tuned
            // for a colour that is not on screen.
            const QColor behind = AppContrast::over(
                AppPalette::accentWarning.opacity(0.16).resolve(dark), ground.resolve(dark));
            // The result feeds the next pass, so a correction made for one surface carries over to
            // the following ones.
            text = AppContrast::legibleOn(text, behind, AppContrast::text);
        }
        return RGBA{text.redF(), text.greenF(), text.blueF(), 1};
    };
    return {side(false), side(true)};
}

}  // namespace

WaitingChip::WaitingChip(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    row->addWidget(new ChaseLoader(12, ChaseTint::monoColor(waitingText()), true, this));
    auto* label =
        new AppLabel(text, AppFont::system(12, FontWeight::semibold), waitingText(), this);
    label->setElide(Qt::ElideRight);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(label, 1);
    setFixedHeight(28);
    setAccessibleName(text);
}

void WaitingChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(AppShape::capsule(QRectF(rect())),
                     AppPalette::accentWarning.opacity(0.16).resolve(this));
}

// Brings the longer side to 44 and the other in proportion, enlarging small images too. A size
// with a zero or negative side has no usable ratio and gets the full square.
QSizeF GuideDragTile::iconFit(QSizeF size) {
    if (size.isEmpty()) {
        return {kPermissionGuideIcon, kPermissionGuideIcon};
    }
    return size.scaled(kPermissionGuideIcon, kPermissionGuideIcon, Qt::KeepAspectRatio);
}

GuideDragTile::GuideDragTile(const QIcon& icon, const QString& title, const QString& hint,
                             QWidget* parent)
    : QWidget(parent), icon_(icon) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    row->addWidget(new TileIcon(icon, this));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    texts->addStretch(1);
    texts->addWidget(new AppLabel(title, AppFont::withWeight(AppFont::body(), FontWeight::semibold),
                                  AppPalette::textPrimary, this));
    texts->addWidget(new AppLabel(hint, AppFont::caption(), AppPalette::textSecondary, this));
    texts->addStretch(1);
    row->addLayout(texts, 1);
    row->addWidget(new SymbolView("hand.draw"_sym, 13, AppPalette::textTertiary, this));
    // Children take no presses, so a drag can start anywhere on the tile.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setAccessibleName(title + QStringLiteral(", ") + hint);
}

void GuideDragTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(AppShape::roundedRect(QRectF(rect()), 14), AppPalette::bgHover.resolve(this));
}

PermissionGuidePanel::PermissionGuidePanel(const QString& title, const QString& message,
                                           const std::optional<QString>& status,
                                           const QString& backTitle, std::function<void()> onBack,
                                           QWidget* art, QWidget* tile, QWidget* parent)
    : QWidget(parent) {
    setFixedWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(8);
    // Artwork and tile may be null and are then left out; when given, the layout makes them
    // children of the panel, which deletes them with itself.
    if (art != nullptr) {
        column->addWidget(art, 0, Qt::AlignHCenter);
    }
    column->addSpacing(4);
    column->addWidget(new AppLabel(title, AppFont::cardTitle(), AppPalette::textPrimary, this));
    column->addWidget(new AppLabel(message, AppFont::body(), AppPalette::textSecondary, this));
    column->addSpacing(4);
    if (tile != nullptr) {
        column->addWidget(tile);
    }
    column->addSpacing(4);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(8);
    // Without a status chip_ stays null, so callers of chip() must check it.
    if (status) {
        // As wide as its text; it gives way (eliding) only when the row is short.
        chip_ = new WaitingChip(*status, this);
        chip_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        statusRow->addWidget(chip_);
    }
    // Added with or without a chip, so the button stays at the right end of the row either way.
    statusRow->addStretch(1);
    auto* back = new PlainButton(Qt::Horizontal, std::move(onBack), this);
    back->face()->setContentsMargins(12, 0, 12, 0);
    back->addToFace(new AppLabel(backTitle,
                                 AppFont::withWeight(AppFont::body(), FontWeight::semibold),
                                 AppPalette::textPrimary, back));
    back->setFixedHeight(32);
    back->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    back->setHitShape([](const QRectF& rect) { return AppShape::capsule(rect); });
    back->setAccessibleName(backTitle);
    statusRow->addWidget(back);
    back_ = back;
    column->addLayout(statusRow);
}

void PermissionGuidePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    AppGlass::paint(painter,
                    AppShape::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                          AppMetrics::Radius::glassCard),
                    {}, this);
}

}  // namespace tovra::ui
