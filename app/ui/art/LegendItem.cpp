#include "app/ui/art/LegendItem.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "app/ui/art/ArtKit.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/TabularText.h"

namespace tovra::ui {
namespace {

constexpr double kSwatch = 10;
constexpr double kSpacing = 8;

QFont valueFont() {
    return AppFont::withWeight(AppFont::body(), FontWeight::bold);
}

}  // namespace

LegendItem::Look LegendItem::look(bool dimmed) {
    return {dimmed ? 0.4 : 1.0, AppPalette::textSecondary,
            dimmed ? AppPalette::textSecondary : AppPalette::textPrimary};
}

LegendItem::LegendItem(const QString& title, const QString& value, ColorPair tint, bool dimmed,
                       QWidget* parent)
    : QWidget(parent), title_(title), value_(value), tint_(tint), dimmed_(dimmed) {
    setFont(AppFont::body());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&AppAppearance::shared(), &AppAppearance::changed, this, qOverload<>(&QWidget::update));
    describe();
}

void LegendItem::describe() {
    setAccessibleName(title_ + QStringLiteral(", ") + value_);
}

void LegendItem::setValue(const QString& value) {
    if (value != value_) {
        value_ = value;
        describe();
        updateGeometry();
        update();
    }
}

QSize LegendItem::sizeHint() const {
    const QFontMetricsF title(AppFont::body());
    const QFontMetricsF value(valueFont());
    const double w = kSwatch + kSpacing + title.horizontalAdvance(title_) + kSpacing +
                     TabularText::width(valueFont(), value_);
    const double h = std::max({kSwatch, title.height(), value.height()});
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void LegendItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppAppearance::isDark(this);
    const Look l = look(dimmed_);
    const double mid = height() / 2.0;
    artFill(painter, artRoundedRect(0, mid - kSwatch / 2, kSwatch, kSwatch, 3),
            artColor(tint_, dark, l.swatchOpacity));
    double x = kSwatch + kSpacing;
    const QFontMetricsF titleMetrics(AppFont::body());
    painter.setFont(AppFont::body());
    painter.setPen(l.titleColor.resolve(dark));
    const double titleWidth = titleMetrics.horizontalAdvance(title_);
    // Plain text, never rich text: legend labels can be file or app names.
    painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     title_);
    x += titleWidth + kSpacing;
    painter.setFont(valueFont());
    painter.setPen(l.valueColor.resolve(dark));
    TabularText::draw(painter, QRectF(x, 0, width() - x, height()),
                      Qt::AlignLeft | Qt::AlignVCenter, value_);
}

MascotSlot::MascotSlot(bool running, double size, Builder mascot, QWidget* parent)
    : QWidget(parent), running_(running), builder_(std::move(mascot)) {
    setFixedSize(int(std::round(size)), int(std::round(size * 0.62)));
    setAccessibleName(QString());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&AppAppearance::shared(), &AppAppearance::changed, this, [this] {
        if (animates(running_, AppAppearance::reduceMotion()) != animating_) {
            rebuild();
        }
    });
    rebuild();
}

void MascotSlot::setRunning(bool running) {
    if (running != running_) {
        running_ = running;
        rebuild();
    }
}

void MascotSlot::rebuild() {
    animating_ = animates(running_, AppAppearance::reduceMotion());
    delete mascot_;
    mascot_ = builder_ ? builder_(animating_) : nullptr;
    if (mascot_ != nullptr) {
        mascot_->setParent(this);
        mascot_->setAccessibleName(QString());
        layout()->addWidget(mascot_);
    }
}

}  // namespace tovra::ui
