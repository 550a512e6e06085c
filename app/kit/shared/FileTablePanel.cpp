/*
 * Wraps a table in margins and works out the panel's preferred height from its row count, which
 * the Maximum policy turns into an upper limit.
 */
#include "app/kit/shared/FileTablePanel.h"

#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/lists/FileTable.h"

namespace tovra::kit {

FileTablePanel::FileTablePanel(ui::FileTable* table)
    : ui::SurfaceBox(ui::Surface::glassy(20)), table_(table) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);
    v->addWidget(table);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QSize FileTablePanel::sizeHint() const {
    // An empty table keeps the height of one row.
    const qreal rows = qreal(std::max<std::size_t>(table_->rows().size(), 1));
    const int height = 48 + int(rows * (ui::FileTable::rowHeight + ui::FileTable::rowGap));
    return {table_->sizeHint().width() + 16, height + 16};
}

}  // namespace tovra::kit
