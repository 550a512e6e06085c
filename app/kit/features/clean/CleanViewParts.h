#pragma once

// What the Clean screen's files share: their short names, the text lookup, the glass panels and
// the swap of a slot's one widget.

#include <QLayout>
#include <QWidget>

#include "app/kit/features/clean/CleanScreenModel.h"
#include "app/kit/features/clean/CleanStore.h"
#include "app/kit/shared/L.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit::clean_view {

namespace CSM = CleanScreenModel;
namespace P = ui::AppPalette;
using Category = CleanStore::Category;
using Kind = CleanStore::Phase::Kind;

inline QString t(const char* key) {
    return L::text(QString::fromLatin1(key));
}

inline QWidget* glassPanel(QWidget* parent) {
    auto* box = new ui::SurfaceBox(ui::Surface::glassy(16), parent);
    return box;
}

inline void replaceIn(QWidget* slot, QWidget* widget) {
    auto* layout = slot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (widget)
        layout->addWidget(widget);
    slot->setVisible(widget != nullptr);
}

}  // namespace tovra::kit::clean_view
