#pragma once

#include <QImage>
#include <QString>
#include <vector>

#include "app/ui/layout/SurfaceBox.h"

namespace tovra::kit {

// The done summary's panel of the updates a run left alone: a title with their number, then
// one line per app in the list's order, its icon and name, and why it was left (the reason's
// own text).
class UpdatesLeftAlone final : public ui::SurfaceBox {
    Q_OBJECT
  public:
    struct Line {
        QImage icon;  // none: the placeholder tile
        QString name;
        QString reason;
        friend bool operator==(const Line&, const Line&) = default;
    };
    UpdatesLeftAlone(const QString& title, const std::vector<Line>& lines,
                     QWidget* parent = nullptr);
};

}  // namespace tovra::kit
