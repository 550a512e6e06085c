#pragma once

// What the agent's item shows in the panel: the Tovra mark, with the chosen reading beside it.
// Panels take pictures, so the label is drawn into one per size: the mark alone, or the figure
// over the mark stepped back to a corner. A reading too long to read at a size is left out of
// that picture; the item's tooltip and title carry it.

#include <QColor>
#include <QImage>
#include <QString>
#include <optional>

#include "app/ui/tokens/AppAppearance.h"

namespace tovra::kit {

// The panel an item sits on, light or dark: the mark is drawn in the ink that shows on it.
// `either`: the desktop does not say, and the mark is drawn to read on both.
enum class PanelLook { light, dark, either };

struct MenuBarLabel {
    std::optional<QString> text;
    PanelLook look = PanelLook::dark;

    // The look of the panel on this desktop: GNOME's top bar is dark whatever the scheme; other
    // panels follow the desktop's light or dark scheme; without one, either may be.
    static PanelLook panelLook(const QString& currentDesktop,
                               std::optional<ui::ColorScheme> desktopScheme);
    // The ink of the mark on a panel of `look`.
    static QColor ink(PanelLook look);

    // The mark, 17 points high with its proportions kept, drawn once for the process; its
    // description reads "Tovra".
    static const QImage& mark();
    // The label as a picture `size` device pixels square.
    QImage picture(int size) const;
    static QImage picture(const std::optional<QString>& text, int size,
                          PanelLook look = PanelLook::dark);
    // Whether `text` reads in a picture of `size` pixels (its figures 8 pixels or more high).
    static bool legibleAt(const QString& text, int size);
};

}  // namespace tovra::kit
