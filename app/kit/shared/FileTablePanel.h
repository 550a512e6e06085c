#pragma once

#include "app/ui/layout/SurfaceBox.h"

namespace tovra::ui {
class FileTable;
}

namespace tovra::kit {

// A file table on its glass panel: as tall as its rows while they are few, no taller than the
// room when they are many (the rows then scroll inside the table).
class FileTablePanel final : public ui::SurfaceBox {
    Q_OBJECT
  public:
    explicit FileTablePanel(ui::FileTable* table);
    QSize sizeHint() const override;

  private:
    ui::FileTable* table_;
};

}  // namespace tovra::kit
