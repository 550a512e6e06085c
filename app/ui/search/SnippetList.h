#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/search/HighlightedText.h"

namespace tovra::ui {

// One numbered line of a text that matched; its number is its identity in the list.
struct SnippetLine {
    std::int64_t lineNumber = 0;
    QString text;
    HighlightRanges ranges;
    friend bool operator==(const SnippetLine&, const SnippetLine&) = default;
};

// Numbered matching lines, one row each: the number right-aligned in a column as wide as the
// largest number needs, then the line with its matches (a window of 160 code units around the
// first). Rows are buttons when `onSelect` is given; a "more" button follows when titled.
class SnippetList : public QWidget {
    Q_OBJECT
  public:
    SnippetList(std::vector<SnippetLine> lines,
                std::function<void(const SnippetLine&)> onSelect = {},
                std::optional<QString> moreTitle = std::nullopt, std::function<void()> onMore = {},
                QWidget* parent = nullptr);

    // The number column's width: 7 points per character of the largest number, plus 4. It is
    // worked out once per list, not once per row.
    static qreal numberWidth(const std::vector<SnippetLine>& lines);

    const std::vector<SnippetLine>& lines() const { return lines_; }
    // The row widget of line `index` (a button when rows are clickable).
    QWidget* rowAt(std::size_t index) const { return rows_.at(index); }
    QWidget* moreButton() const { return more_; }

  private:
    std::vector<SnippetLine> lines_;
    std::vector<QWidget*> rows_;
    QWidget* more_ = nullptr;
};

}  // namespace tovra::ui
