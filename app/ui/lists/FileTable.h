#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/lists/Binding.h"
#include "app/ui/lists/CheckNode.h"
#include "app/ui/lists/FileTableModel.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

class FileTableHeader;
class FileTableRows;

// The sortable multi-select table of files that result screens show: a header with an optional
// select-all box and column titles, then one painted row per item. Rows come sorted and
// filtered by the screen; the table edits only what the screen lends it (selection, sort,
// highlight) and calls back for the space bar and row menus. The rows scroll inside the table,
// so 100,000 of them cost no more than the ones in view.
class FileTable : public QWidget {
    Q_OBJECT
  public:
    using Row = FileTableRow;
    using Column = FileTableColumn;
    using Sort = FileTableSort;
    using Headers = FileTableHeaders;
    using Menu = std::function<std::vector<CheckNodeMenuAction>(const Row&)>;

    FileTable(std::vector<Row> rows, Headers headers,
              std::optional<Binding<QSet<QString>>> selection, std::optional<Binding<Sort>> sort,
              std::optional<Binding<std::optional<QString>>> highlight, QString selectAllLabel,
              Menu menu = {}, std::function<void(const Row&)> onSpace = {},
              QWidget* parent = nullptr);
    // The read-only table: no boxes, no sort buttons, no keys.
    FileTable(std::vector<Row> rows, const QString& nameHeader, const QString& sizeHeader,
              const QString& dateHeader, QWidget* parent = nullptr);
    ~FileTable() override;

    static CheckState headerState(std::span<const Row> rows, const QSet<QString>& selection) {
        return FileTableRules::headerState(rows, selection);
    }
    static std::optional<QString> moved(const std::optional<QString>& from, int by,
                                        std::span<const QString> ids) {
        return FileTableRules::moved(from, by, ids);
    }

    // The screen's new rows (re-sorted, filtered); the bindings are read again too.
    void setRows(std::vector<Row> rows);
    // Repaints after the screen changed a bound value itself.
    void refresh();
    const std::vector<Row>& rows() const { return rows_; }
    bool hasKeyboard() const { return highlight_.has_value(); }

    // Decisions, for tests and painting.
    static std::optional<qreal> leadingWidth(std::span<const Row> rows);
    static std::optional<ColorPair> rowFill(bool highlighted, bool hovered, bool flagged);
    static constexpr qreal rowHeight = 52;
    static constexpr qreal rowGap = 2;

    // Where each cell of a line lies, shared by the header and the rows so columns line up.
    struct Cells {
        std::optional<QRectF> box;
        std::optional<QRectF> leading;
        QRectF name;
        std::optional<QRectF> detail;
        QRectF date;
        QRectF size;
    };
    Cells cells(const QRectF& line) const;
    QRectF rowRect(int row) const;  // in this widget's coordinates
    // The texts of `row` that its cells cut at the table's width, whole, one a line: the row's
    // tooltip (empty when all fit). Assistive technologies read them whole anyway.
    QString cutTexts(const FileTableRow& row) const;
    QWidget* rowsViewport() const;

    // The table's operations (arrow keys, space, and Ctrl+Space that ticks the highlighted row).
    void move(int step);
    bool space();
    bool tick();
    void selectAll();
    void toggleRow(const QString& id);
    void clickHeader(Column column);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend class FileTableHeader;
    friend class FileTableRows;
    friend class FileTableItems;
    void build();

    std::vector<Row> rows_;
    std::vector<QString> ids_;
    std::optional<qreal> leadingWidth_;
    Headers headers_;
    std::optional<Binding<QSet<QString>>> selection_;
    std::optional<Binding<Sort>> sort_;
    std::optional<Binding<std::optional<QString>>> highlight_;
    QString selectAllLabel_;
    Menu menu_;
    std::function<void(const Row&)> onSpace_;
    FileTableHeader* header_ = nullptr;
    FileTableRows* list_ = nullptr;
};

}  // namespace tovra::ui
