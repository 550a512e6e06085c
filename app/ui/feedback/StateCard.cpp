/*
 * Builds a bordered card from a symbol, a title, an optional message and a row of buttons, and
 * centres such a card in a pane. The kind picks a look that is read twice: the constructor takes
 * the symbol and its colour, and painting takes the border. Fill and border stay colour pairs
 * until each paint resolves them for the widget.
 */
#include "app/ui/feedback/StateCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/controls/KitButton.h"
#include "app/ui/layout/CappedWidth.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {

StateCard::Look StateCard::look(Kind kind) {
    switch (kind) {
        case Kind::error:
            return {"xmark.octagon"_sym, AppPalette::accentDanger, AppPalette::accentDanger, 1.5};
        case Kind::permission:
            return {"lock.shield"_sym, AppPalette::accentWarningDeep, AppPalette::accentWarning,
                    1.5};
        case Kind::info:
            return {"info.circle"_sym, AppPalette::accentInfo, AppPalette::accentInfo.opacity(0.6),
                    1.5};
        case Kind::locked:
            return {"key"_sym, AppPalette::textSecondary, AppPalette::strokeHairline, 1};
    }
    return {};
}

StateCard::StateCard(Kind kind, const QString& title, const std::optional<QString>& message,
                     QList<Action> actions, QWidget* parent)
    : QWidget(parent), kind_(kind) {
    const Look look = StateCard::look(kind);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    auto* symbol = new SymbolView(look.symbol, 18, look.symbolColor, this);
    row->addWidget(symbol, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout();
    text->setSpacing(4);
    text->addWidget(new AppLabel(title, AppFont::withWeight(AppFont::body(), FontWeight::semibold),
                                 AppPalette::textPrimary, this));
    if (message) {
        text->addWidget(
            new AppLabel(*message, AppFont::caption(), AppPalette::textSecondary, this));
    }
    // Takes up the spare height, so the text stays at the top when the buttons or the symbol are
    // taller.
    text->addStretch(1);
    row->addLayout(text, 1);
    row->addSpacing(12);  // the spacer's minimum, also without buttons

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    for (Action& action : actions) {
        // The list is the constructor's own and the non-const loop detaches it, so moving the
        // callable out leaves the caller's actions intact.
        auto perform = std::move(action.perform);
        QWidget* button =
            confirms(kind, action.isPrimary)
                ? static_cast<QWidget*>(
                      new ConfirmButton(action.title, false, ButtonSize::regular, perform, this))
                : new SecondaryButton(action.title, ButtonSize::regular, perform, this);
        button->setObjectName(action.id.toString());
        buttons_.append(button);
        buttons->addWidget(button);
    }
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignVCenter);
    setAccessibleName(message ? title + QStringLiteral(", ") + *message : title);
}

// Equal stretches share the height left above the bottom margin, so the card's centre ends up half
// of `lift` above the pane's. In a 600-point pane a 100-point card gets 210 above and 290 below,
// 40 higher than the middle. The box is returned without a parent, so the caller has to give it
// one.
QWidget* centredCard(QWidget* card, int maxWidth, int lift) {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, lift);
    v->addStretch(1);
    // Not an aligned item: a layout gives one its preferred width but the height for its whole
    // width, which cuts a message that wraps more in the narrower card.
    v->addWidget(new CappedWidth(card, maxWidth, true));
    v->addStretch(1);
    return box;
}

void StateCard::paintEvent(QPaintEvent*) {
    const Look look = StateCard::look(kind_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the rectangle shrinks by half the border, 0.75 for a width
    // of 1.5. Otherwise the outer half of the stroke would be cut off at the widget's edge.
    const qreal half = look.borderWidth / 2;
    const QPainterPath card = AppShape::roundedRect(
        QRectF(rect()).adjusted(half, half, -half, -half), AppMetrics::Radius::cardSmall);
    painter.fillPath(card, AppPalette::bgCard.resolve(this));
    painter.setPen(QPen(look.borderColor.resolve(this), look.borderWidth));
    painter.drawPath(card);
}

}  // namespace tovra::ui
