/*
 * Stacks a header button over a detail box and shows or hides the box on demand. A click only runs
 * the caller's action; nothing changes on screen until setExpanded is called. That method keeps
 * the row's flag, the header's chevron, the box's visibility and the accessible state in step, so
 * the flag should not be changed anywhere else. While expanded, the row paints one rounded
 * background behind both header and detail.
 */
#include "app/ui/lists/DisclosureRow.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

constexpr qreal kDisclosureRowChevronPoints = 11;

}  // namespace

// The header: one plain button whose whole rectangle is the click target.
class DisclosureHeader : public QAbstractButton {
  public:
    // The leading and trailing views and the labels let the mouse through, so a press anywhere on
    // them reaches the button. A control passed in as one of these views therefore cannot be
    // clicked itself.
    DisclosureHeader(const QString& title, const std::optional<QString>& subtitle, QWidget* leading,
                     QWidget* trailing, QWidget* parent)
        : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        // The title wraps, so the header's height follows its width; it never gives up height to
        // the detail under it.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // The button is read out as one text, such as "Backups, 3 items".
        setAccessibleName(subtitle ? title + QStringLiteral(", ") + *subtitle : title);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(12);
        if (leading != nullptr) {
            leading->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(leading, 0, Qt::AlignVCenter);
        }
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* titleLabel =
            new AppLabel(title, AppFont::withWeight(AppFont::body(), FontWeight::semibold),
                         AppPalette::textPrimary, this);
        titleLabel->setWordWrap(true);  // no line limit
        // Inside a button a label would take the button's text role, not the colour it is given.
        titleLabel->setForegroundRole(QPalette::WindowText);
        titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(titleLabel);
        if (subtitle) {
            auto* sub =
                new AppLabel(*subtitle, AppFont::caption(), AppPalette::textSecondary, this);
            sub->setElide(Qt::ElideRight);
            // Keeps one full caption line when the header is squeezed; rounding up avoids shaving
            // off its last pixel.
            sub->setMinimumHeight(qCeil(QFontMetricsF(AppFont::caption()).height()));
            sub->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(sub);
        }
        // The stretch gives the texts all spare width, which pushes the trailing view and the
        // chevron to the right edge.
        row->addLayout(texts, 1);
        row->addSpacing(8);
        auto* trail = new QHBoxLayout();
        trail->setSpacing(4);
        if (trailing != nullptr) {
            trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
            trail->addWidget(trailing, 0, Qt::AlignVCenter);
        }
        row->addLayout(trail);
        // The chevron is painted in the last column, 12 points after the trailing view (a
        // spacer gets no layout spacing of its own).
        row->addSpacing(12 + qCeil(AppSymbols::sideForPointSize(kDisclosureRowChevronPoints)));
    }

    // Written by DisclosureRow::setExpanded, which must also call update, since setting the field
    // repaints nothing.
    bool open = false;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal side = AppSymbols::sideForPointSize(kDisclosureRowChevronPoints);
        // The 8 repeats the layout's right margin, so the chevron lands in the space reserved for
        // it. With a side of 14 and a width of 300 the centre is at 285 and the chevron spans 278
        // to 292.
        const QPointF center(width() - 8 - side / 2, height() / 2.0);
        painter.translate(center);
        // The origin is already at the chevron's centre, so it turns in place, from pointing right
        // to pointing down.
        painter.rotate(open ? 90 : 0);
        AppSymbols::paint(painter, QRectF(-side / 2, -side / 2, side, side), "chevron.right"_sym,
                          AppPalette::textTertiary.resolve(this));
    }
};

DisclosureRow::DisclosureRow(const QString& title, std::optional<QString> subtitle, bool expanded,
                             std::function<void()> action, QWidget* leading, QWidget* trailing,
                             QWidget* detail, QWidget* parent)
    : QWidget(parent),
      expanded_(expanded),
      header_(new DisclosureHeader(title, subtitle, leading, trailing, this)),
      detailBox_(new QWidget(this)),
      detail_(detail) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(header_);
    auto* inner = new QVBoxLayout(detailBox_);
    inner->setContentsMargins(8, 2, 8, 8);
    if (detail_ != nullptr) {
        inner->addWidget(detail_);
    }
    stack->addWidget(detailBox_);
    // Without an action nothing is connected, as calling an empty std::function would throw.
    if (action) {
        connect(header_, &QAbstractButton::clicked, this,
                [action = std::move(action)] { action(); });
    }
    // Comes last because it needs the header and the detail box to exist.
    setExpanded(expanded);
}

QAbstractButton* DisclosureRow::header() const {
    return header_;
}

// Does not run the action, so a caller can pass the new flag back from inside the action without
// starting a loop.
void DisclosureRow::setExpanded(bool expanded) {
    expanded_ = expanded;
    header_->open = expanded;
    // Collapsed, the detail is out of the layout altogether.
    detailBox_->setVisible(expanded && detail_ != nullptr);
    AppAccessibility::describe(header_, QAccessible::Button, QString(), expanded);
    AppAccessibility::setExpanded(header_, expanded);
    // Two repaints are asked for: the header draws the chevron and the row draws the background.
    header_->update();
    update();
}

void DisclosureRow::paintEvent(QPaintEvent*) {
    if (!expanded_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(AppShape::roundedRect(QRectF(rect()), 12),
                     AppPalette::bgSelected.resolve(this));
}

}  // namespace tovra::ui
