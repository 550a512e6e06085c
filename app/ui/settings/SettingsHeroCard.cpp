/*
 * Assembles a glass card whose contents are stacked in one centred column: icon, texts, a row of
 * buttons, then whatever footer widgets the caller supplies. Everything is built once in the
 * constructor; later the loading state of the primary button is the one thing the card itself lets
 * callers change, and its own painting is just the glass behind the children.
 */
#include "app/ui/settings/SettingsHeroCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/controls/IconCircle.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/layout/CappedWidth.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {

SettingsHeroCard::SettingsHeroCard(const QString& title, const std::optional<QString>& message,
                                   const QString& systemImage, const QString& primaryTitle,
                                   bool isLoading, std::function<void()> primary,
                                   const std::optional<QString>& secondaryTitle,
                                   std::function<void()> secondary, const QList<QWidget*>& footer,
                                   QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(new IconCircle(systemImage, AppPalette::textSecondary, 52, this), 0,
                      Qt::AlignHCenter);

    auto* text = new QVBoxLayout();
    text->setSpacing(4);
    auto* heading = new AppLabel(title, AppFont::cardTitle(), AppPalette::textPrimary, this);
    heading->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    heading->setAccessibleDescription(QStringLiteral("heading"));
    text->addWidget(heading);
    if (message) {
        auto* paragraph = new AppLabel(*message, AppFont::body(), AppPalette::textSecondary);
        paragraph->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The text is held to 420 points however wide the card gets, so long messages keep a
        // readable line length.
        text->addWidget(new CappedWidth(paragraph, 420, true, this));
    }
    column->addLayout(text);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    // This stretch and its twin after the buttons share the spare width equally, which centres one
    // button or two alike.
    buttons->addStretch(1);
    primary_ =
        new ConfirmButton(primaryTitle, isLoading, ButtonSize::regular, std::move(primary), this);
    buttons->addWidget(primary_);
    // A title without an action, or an action without a title, yields no button. secondary_ then
    // stays null, so callers of secondaryButton() must check it.
    if (secondaryTitle && secondary) {
        secondary_ =
            new SecondaryButton(*secondaryTitle, ButtonSize::regular, std::move(secondary), this);
        buttons->addWidget(secondary_);
    }
    buttons->addStretch(1);
    column->addSpacing(4);
    column->addLayout(buttons);
    // Footer widgets follow in list order across the full column width and become children of the
    // card, which then owns them.
    for (QWidget* item : footer) {
        column->addWidget(item);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SettingsHeroCard::setLoading(bool loading) {
    primary_->setLoading(loading);
}

void SettingsHeroCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    AppGlass::paint(painter,
                    AppShape::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                          AppMetrics::Radius::cardSmall),
                    {}, this);
}

}  // namespace tovra::ui
