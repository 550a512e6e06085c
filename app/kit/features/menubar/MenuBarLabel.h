#pragma once

// What the agent's item shows in the panel: the Tovra mark, with the chosen reading beside it.
// Panels take pictures, so the label is drawn into one per size: the mark alone, or the figure
// over the mark stepped back to a corner. A reading too long to read at a size is left out of
// that picture; the item's tooltip and title carry it.

#include <QImage>
#include <QString>
#include <optional>

namespace tovra::kit {

struct MenuBarLabel {
    std::optional<QString> text;

    // The mark, 17 points high with its proportions kept, drawn once for the process; its
    // description reads "Tovra".
    static const QImage& mark();
    // The label as a picture `size` device pixels square.
    QImage picture(int size) const;
    static QImage picture(const std::optional<QString>& text, int size);
    // Whether `text` reads in a picture of `size` pixels (its figures 8 pixels or more high).
    static bool legibleAt(const QString& text, int size);
};

}  // namespace tovra::kit
