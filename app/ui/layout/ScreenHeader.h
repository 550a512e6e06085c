#pragma once

#include "app/ui/layout/TitleRow.h"

namespace tovra::ui {

// A plain title row for the top of a screen: screen title, optional caption under it, actions
// at the trailing edge on the title's baseline. No padding or background of its own.
class ScreenHeader : public TitleRow {
    Q_OBJECT
  public:
    ScreenHeader(const QString& title, const std::optional<QString>& subtitle,
                 const QList<QWidget*>& actions, QWidget* parent = nullptr);
};

}  // namespace tovra::ui
