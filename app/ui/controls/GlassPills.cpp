/*
 * Provides capsule controls on glass: a push button, a menu button with the same face, and a strip
 * around a switch. GlassPillButton paints its own content, so sizeHint() and paintEvent() must
 * agree on paddings, gaps and symbol sizes. GlassPillMenu connects clicked to open(), which asks
 * opensMenu() before it shows anything. GlassSwitchPill paints only the capsule, leaves its
 * children to a layout and forwards the switch's toggled signal.
 */
#include "app/ui/controls/GlassPills.h"

#include "app/ui/controls/KitButton.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QtMath>

#include "app/ui/controls/AppSwitch.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

constexpr qreal kGlassPillsHeight = 34;
constexpr qreal kGlassPillsPadX = 14;
constexpr qreal kGlassPillsGap = 6;
constexpr qreal kIconPoints = 12;
constexpr qreal kGlassPillsChevronPoints = 9;

QFont titleFont() {
    return AppFont::withWeight(AppFont::body(), FontWeight::medium);
}

}  // namespace

GlassPillButton::GlassPillButton(const QString& title, const QString& systemImage,
                                 bool showsChevron, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), systemImage_(systemImage), showsChevron_(showsChevron) {
    setText(title);
    setFixedHeight(int(kGlassPillsHeight));
    // Maximum lets a layout make the pill narrower than its size hint but not wider.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // GlassPillMenu passes nullptr, and an empty std::function must not be called.
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

QSize GlassPillButton::sizeHint() const {
    // A title 50 wide alone gives 28 + 50 = 78; an icon or a chevron adds its side plus a gap of
    // 6. The sum is rounded up so a fraction of a unit is not lost from the title.
    qreal w = 2 * kGlassPillsPadX + QFontMetricsF(titleFont()).horizontalAdvance(text());
    if (!systemImage_.isEmpty()) {
        w += AppSymbols::sideForPointSize(kIconPoints) + kGlassPillsGap;
    }
    if (showsChevron_) {
        w += AppSymbols::sideForPointSize(kGlassPillsChevronPoints) + kGlassPillsGap;
    }
    return {qCeil(w), int(kGlassPillsHeight)};
}

// Two paddings and 20 for content make 48, far less than most titles need; paintEvent() shortens
// the title with an ellipsis when a layout squeezes the pill.
QSize GlassPillButton::minimumSizeHint() const {
    return {int(2 * kGlassPillsPadX + 20), int(kGlassPillsHeight)};
}

// Clicks in the corners outside the capsule are ignored.
bool GlassPillButton::hitButton(const QPoint& pos) const {
    return AppShape::capsule(QRectF(rect())).contains(pos);
}

void GlassPillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    AppGlass::paint(painter, AppShape::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)),
                    GlassStyle{std::nullopt, true, false}, this);
    // A disabled pill keeps its glass; its title and symbol fade as a kit button's do.
    const QColor fg = glassLabel(isEnabled()).resolve(this);
    // x and right are the free span for the title. The icon moves x inwards, the chevron moves
    // right inwards, and the title gets what lies between, so both symbols must be placed first.
    qreal x = kGlassPillsPadX;
    qreal right = width() - kGlassPillsPadX;
    if (!systemImage_.isEmpty()) {
        const qreal side = AppSymbols::sideForPointSize(kIconPoints);
        AppSymbols::paint(painter, QRectF(x, (height() - side) / 2, side, side), systemImage_, fg);
        x += side + kGlassPillsGap;
    }
    if (showsChevron_) {
        const qreal side = AppSymbols::sideForPointSize(kGlassPillsChevronPoints);
        AppSymbols::paint(painter, QRectF(right - side, (height() - side) / 2, side, side),
                          "chevron.down"_sym, AppPalette::textTertiary.resolve(this));
        right -= side + kGlassPillsGap;
    }
    const QFont font = titleFont();
    painter.setFont(font);
    painter.setPen(fg);
    const QRectF textRect(x, 0, right - x, height());
    // The extra 1 is slack, so a title that fits apart from a rounding difference is not cut with
    // an ellipsis.
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(text(), Qt::ElideRight, textRect.width() + 1));
}

GlassPillMenu::GlassPillMenu(const QString& title, const QString& systemImage, const QString& label,
                             const std::function<void(QMenu*)>& items, QWidget* parent)
    : GlassPillButton(title, systemImage, true, nullptr, parent), menu_(new QMenu(this)) {
    if (items) {
        items(menu_);
    }
    connect(this, &QAbstractButton::clicked, this, &GlassPillMenu::open);
    setAccessibleName(label);
}

// Asked at each click and not stored at construction, so the answer follows the environment the
// widget is in at that moment.
bool GlassPillMenu::opensMenu() const {
    return !AppEnvironment::staticRendering(this);
}

void GlassPillMenu::open() {
    if (opensMenu()) {
        // Opens 4 below the pill's bottom left corner. popup() returns at once, without waiting
        // for a choice.
        menu_->popup(mapToGlobal(QPoint(0, height() + 4)));
    }
}

GlassSwitchPill::GlassSwitchPill(const QString& title, const QString& systemImage, bool isOn,
                                 QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(int(kGlassPillsHeight));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    if (!systemImage.isEmpty()) {
        row->addWidget(new SymbolView(systemImage, kIconPoints, AppPalette::textSecondary, this));
    }
    auto* titleLabel =
        new AppLabel(title, AppFont::withWeight(AppFont::caption(), FontWeight::medium),
                     AppPalette::textPrimary, this);
    // The pill has a fixed height, so the title must stay on one line.
    titleLabel->setWordWrap(false);
    row->addWidget(titleLabel);
    switch_ = new AppSwitch(title, isOn, this);
    row->addWidget(switch_);
    // Connected after the switch is built with isOn, so the initial value is never reported as a
    // change.
    connect(switch_, &AppSwitch::toggled, this, &GlassSwitchPill::toggled);
}

// Qt paints a parent before its child widgets, so the icon, title and switch appear on top of this
// glass.
void GlassSwitchPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    AppGlass::paint(painter, AppShape::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)),
                    GlassStyle{std::nullopt, false, false}, this);
}

}  // namespace tovra::ui
