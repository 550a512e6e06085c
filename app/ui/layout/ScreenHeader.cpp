/*
 * Picks the screen title font and first-baseline alignment, and hands everything else to the title
 * row it derives from.
 */
#include "app/ui/layout/ScreenHeader.h"

#include "app/ui/typography/AppFont.h"

namespace tovra::ui {

ScreenHeader::ScreenHeader(const QString& title, const std::optional<QString>& subtitle,
                           const QList<QWidget*>& actions, QWidget* parent)
    : TitleRow(title, AppFont::screenTitle(), subtitle, actions, Alignment::firstBaseline, parent) {
}

}  // namespace tovra::ui
