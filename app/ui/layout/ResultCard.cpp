/*
 * Shows one result as a glass card with a header, a value, a detail line and an optional link. The
 * value's text and colour are settled once, before the layout is built, and feed both the label
 * and the accessible name. The action is optional, and its presence decides the cursor, the link
 * and the glass style. A click on the card is put together from a press and a later release, with
 * `pressed_` carrying the state between them.
 */
#include "app/ui/layout/ResultCard.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/controls/PlainButton.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/CardMotion.h"
#include "app/ui/tokens/AppMetrics.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {

ResultCardValue resultCardValue(const std::optional<QString>& valueText,
                                std::optional<std::int64_t> bytes, bool sizeKnown,
                                const QString& unknownText) {
    if (valueText) {
        return {*valueText, AppPalette::textPrimary};
    }
    return {SizeText::labelText(bytes, sizeKnown, false, unknownText),
            sizeKnown ? AppPalette::textPrimary : AppPalette::textTertiary};
}

ResultCard::ResultCard(const QString& title, const QString& systemImage,
                       std::optional<std::int64_t> bytes, bool sizeKnown,
                       const std::optional<QString>& valueText, const QString& detail,
                       const QString& unknownText, const std::optional<QString>& actionTitle,
                       std::function<void()> action, QWidget* parent)
    : QWidget(parent),
      value_(resultCardValue(valueText, bytes, sizeKnown, unknownText)),
      action_(std::move(action)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(new SymbolView(systemImage, 18, AppPalette::textPrimary, this));
    header->addWidget(new AppLabel(title, AppFont::cardTitle(), AppPalette::textPrimary, this), 1);
    column->addLayout(header);
    auto* value = new AppLabel(value_.text, AppFont::sizeNumberSmall(), value_.color, this);
    value->setTabularDigits(true);
    column->addWidget(value);
    column->addWidget(new AppLabel(detail, AppFont::caption(), AppPalette::textSecondary, this));
    // A title without an action makes no link, and `link_` stays null. The button gets its own
    // copy of the action, so link and card run the same callback independently.
    if (actionTitle && action_) {
        auto* link = new PlainButton(Qt::Horizontal, action_, this);
        link->addToFace(new AppLabel(*actionTitle,
                                     AppFont::withWeight(AppFont::caption(), FontWeight::semibold),
                                     AppPalette::accentInfoDeep, link));
        column->addSpacing(4);
        column->addWidget(link, 0, Qt::AlignLeft);
        link_ = link;
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (action_) {
        setCursor(Qt::PointingHandCursor);
    }
    setAccessibleName(title + QStringLiteral(", ") + value_.text + QStringLiteral(", ") + detail);
    HoverLift::attach(this);
}

void ResultCard::mousePressEvent(QMouseEvent* event) {
    // Any other button clears the flag, so a left press followed by a right press no longer
    // counts. Not calling the base class leaves the event accepted, which makes Qt deliver the
    // matching release here.
    pressed_ = event->button() == Qt::LeftButton;
}

void ResultCard::mouseReleaseEvent(QMouseEvent* event) {
    // A single click anywhere on the card; the link takes its own presses.
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       AppShape::roundedRect(QRectF(rect()), AppMetrics::Radius::glassCard)
                           .contains(event->position());
    // Cleared before the action runs and also when the release misses, so no press is left
    // pending. Dragging off the card, or releasing in a cut-off rounded corner, cancels the click.
    pressed_ = false;
    if (click && action_) {
        action_();
    }
}

void ResultCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    AppGlass::paint(painter,
                    AppShape::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                          AppMetrics::Radius::glassCard),
                    GlassStyle{std::nullopt, static_cast<bool>(action_), false}, this);
}

}  // namespace tovra::ui
