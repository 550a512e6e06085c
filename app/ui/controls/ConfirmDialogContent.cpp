/*
 * Splits a confirmation's item list into the first kListedItems entries and an optional line that
 * counts the rest.
 */
#include "app/ui/controls/ConfirmDialogContent.h"

namespace tovra::ui {

const ConfirmDialogContent& ConfirmDialogContent::empty() {
    static const ConfirmDialogContent content;
    return content;
}

QStringList ConfirmDialogContent::listedItems() const {
    return items.mid(0, kListedItems);
}

std::optional<QString> ConfirmDialogContent::moreLine() const {
    if (items.size() <= kListedItems) {
        return std::nullopt;
    }
    // Eight items with the default format give "+2".
    return moreFormat.arg(items.size() - kListedItems);
}

}  // namespace tovra::ui
