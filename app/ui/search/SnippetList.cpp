/*
 * Lays out numbered matching lines as a column of rows, built once in the constructor. One pass
 * over the lines finds the width of the number column; a second builds a row per line, as a button
 * if there is a callback and as a plain widget if not. Both kinds are filled by the same code, and
 * their order follows that of the lines, so an index means the same in either list.
 */
#include "app/ui/search/SnippetList.h"

#include <QBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/controls/PlainButton.h"
#include "app/ui/data/AppStrings.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {

qreal SnippetList::numberWidth(const std::vector<SnippetLine>& lines) {
    std::int64_t largest = 0;
    // For an empty list max_element() returns the end, which must not be read. The largest number
    // then stays 0, one character, and the width is 7 + 4 = 11; a largest number of 87 gives 2 × 7
    // + 4 = 18.
    if (!lines.empty()) {
        largest = std::max_element(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
                      return a.lineNumber < b.lineNumber;
                  })->lineNumber;
    }
    return qreal(QString::number(largest).size()) * 7 + 4;
}

SnippetList::SnippetList(std::vector<SnippetLine> lines,
                         std::function<void(const SnippetLine&)> onSelect,
                         std::optional<QString> moreTitle, std::function<void()> onMore,
                         QWidget* parent)
    : QWidget(parent), lines_(std::move(lines)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // Read from the member, since the parameter has been moved from by now.
    const int numbers = qCeil(numberWidth(lines_));
    for (const SnippetLine& line : lines_) {
        QWidget* row = nullptr;
        QBoxLayout* face = nullptr;
        // Hides the difference between the two kinds of row: a button takes children through
        // addToFace(), a plain row through its layout. It captures row and face by reference, so
        // they must be set below before its first call.
        const auto add = [&](QWidget* child, int stretch, Qt::Alignment alignment) {
            if (auto* button = qobject_cast<PlainButton*>(row)) {
                button->addToFace(child, stretch, alignment);
            } else {
                face->addWidget(child, stretch, alignment);
            }
        };
        if (onSelect) {
            auto* button = new PlainButton(
                Qt::Horizontal, [onSelect, line] { onSelect(line); }, this);
            face = button->face();
            row = button;
        } else {
            row = new QWidget(this);
            face = new QHBoxLayout(row);
        }
        face->setContentsMargins(4, 2, 4, 2);
        face->setSpacing(8);
        auto* number = new AppLabel(AppStrings::count(line.lineNumber), AppFont::path(),
                                    AppPalette::textTertiary, row);
        number->setFixedWidth(numbers);
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        add(number, 0, {});
        auto* text = new HighlightedText(line.text, line.ranges, AppFont::path(),
                                         AppPalette::textPrimary, 160, Qt::ElideRight, row);
        add(text, 1, {});
        row->setAccessibleName(QString::number(line.lineNumber) + QStringLiteral(": ") +
                               text->text());
        column->addWidget(row);
        rows_.push_back(row);
    }
    if (moreTitle) {
        auto* button = new PlainButton(
            Qt::Horizontal,
            [onMore] {
                // The title alone decides whether the button exists, so it may have no callback;
                // calling an empty std::function would throw.
                if (onMore) {
                    onMore();
                }
            },
            this);
        button->face()->setContentsMargins(4, 4, 0, 0);
        auto* title =
            new AppLabel(*moreTitle, AppFont::withWeight(AppFont::caption(), FontWeight::semibold),
                         AppPalette::textSecondary, button);
        button->addToFace(title);
        button->setAccessibleName(*moreTitle);
        // Aligned left, the button keeps its own width and does not stretch across the column as
        // the rows do.
        column->addWidget(button, 0, Qt::AlignLeft);
        more_ = button;
    }
}

}  // namespace tovra::ui
