/*
 * Builds a tinted card from a title, an optional message and an optional action link, stacked in
 * one column. look() maps the kind to symbol and colours; the constructor uses it for the icon and
 * paintEvent() for the background. While the constructor adds the visible parts it gathers their
 * texts into one accessible name for the whole card.
 */
#include "app/ui/layout/SidebarNotice.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/controls/PlainButton.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {

SidebarNotice::Look SidebarNotice::look(Kind kind) {
    if (kind == Kind::warning) {
        return {"exclamationmark.triangle.fill"_sym, AppPalette::accentWarningDeep,
                AppPalette::accentWarning.opacity(0.12)};
    }
    return {"info.circle.fill"_sym, AppPalette::accentInfoDeep,
            AppPalette::accentInfo.opacity(0.12)};
}

SidebarNotice::SidebarNotice(const QString& title, const std::optional<QString>& message, Kind kind,
                             const std::optional<QString>& actionTitle,
                             std::function<void()> action, QWidget* parent)
    : QWidget(parent), kind_(kind) {
    const Look look = SidebarNotice::look(kind);
    const qreal caption = AppFont::spec(AppFont::Token::caption).size;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    titleRow->addWidget(new SymbolView(look.symbol, caption, look.symbolColor, this), 0,
                        Qt::AlignTop);
    titleRow->addWidget(
        new AppLabel(title, AppFont::withWeight(AppFont::caption(), FontWeight::semibold),
                     AppPalette::textPrimary, this),
        1);
    column->addLayout(titleRow);
    // Grows with the parts actually shown, in reading order: title "Offline", message "Changes
    // wait" and action "Retry" give "Offline, Changes wait, Retry".
    QString spoken = title;
    if (message) {
        column->addWidget(
            new AppLabel(*message, AppFont::caption(), AppPalette::textSecondary, this));
        spoken += QStringLiteral(", ") + *message;
    }
    // An empty function counts as no action. In that case, or without a title, link_ stays null,
    // so callers of actionLink() must check it. The test has to come before the function is moved
    // into the button.
    if (actionTitle && action) {
        auto* link = new PlainButton(Qt::Horizontal, std::move(action), this);
        link->face()->setSpacing(4);
        const QFont font = AppFont::withWeight(AppFont::caption(), FontWeight::semibold);
        link->addToFace(new AppLabel(*actionTitle, font, AppPalette::textSecondary, link));
        link->addToFace(new SymbolView("arrow.right"_sym, caption, AppPalette::textSecondary, link),
                        0, Qt::AlignVCenter);
        link->setAccessibleName(*actionTitle);
        column->addSpacing(2);
        column->addWidget(link, 0, Qt::AlignLeft);
        link_ = link;
        spoken += QStringLiteral(", ") + *actionTitle;
    }
    setAccessibleName(spoken);
}

void SidebarNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tint is resolved for this widget at each paint instead of being stored, so a repaint
    // picks up the appearance then in force.
    painter.fillPath(AppShape::roundedRect(QRectF(rect()), 12),
                     SidebarNotice::look(kind_).background.resolve(this));
}

}  // namespace tovra::ui
