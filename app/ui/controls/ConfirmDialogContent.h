#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tovra::ui {

// What a screen asks the user to confirm.
struct ConfirmDialogContent {
    enum class Tone { danger, confirm };

    QString title;
    QString message;
    QStringList items;
    std::optional<QString> totalText;
    QString confirmTitle;
    QString cancelTitle;
    // The line counting items not listed, filled with QString::arg: "%1" is the count.
    // (Translated formats are never handed to a printf-style formatter.)
    QString moreFormat = QStringLiteral("+%1");
    Tone tone = Tone::danger;

    friend bool operator==(const ConfirmDialogContent&, const ConfirmDialogContent&) = default;

    static const ConfirmDialogContent& empty();

    static constexpr int kListedItems = 6;
    // The items shown in the box and the count line under them, if any.
    QStringList listedItems() const;
    std::optional<QString> moreLine() const;
};

}  // namespace tovra::ui
