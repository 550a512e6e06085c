#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/ui/lists/Binding.h"
#include "app/ui/lists/CheckTree.h"
#include "app/ui/lists/PaintedListView.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

class CheckGroupListModel;

// The expandable tree of tri-state check rows through which result screens let the user pick
// what to act on. The screen owns the nodes and the expanded set; the list reports checkbox
// clicks, requests to load children and menu picks, and the screen answers with new nodes.
class CheckGroupList : public PaintedListView {
    Q_OBJECT
  public:
    // The trailing view of a row, painted in a box of `width` at the row's right end. With
    // `press` it is a control: a real button over the box takes clicks, keyboard focus (Tab,
    // then Space or Return) and a screen reader's press, under `name` (the row's title when
    // empty).
    struct Accessory {
        qreal width = 0;
        std::function<void(QPainter&, const QRectF&, bool dark)> paint;
        QString name = {};
        std::function<void()> press = {};
    };
    using NodeAction = std::function<void(const CheckNode&)>;

    CheckGroupList(std::vector<CheckNode> nodes, Binding<QSet<QString>> expanded,
                   QString loadingText, CheckListStyle style, NodeAction onToggle,
                   NodeAction onExpand = {},
                   std::function<std::vector<CheckNodeMenuAction>(const CheckNode&)> menu = {},
                   std::function<QImage(const CheckNode&)> icon = {},
                   std::function<std::optional<Accessory>(const CheckNode&)> accessory = {},
                   QWidget* parent = nullptr);
    ~CheckGroupList() override;

    // The screen's answer to a change: new nodes (the expanded set is read again too).
    void setNodes(std::vector<CheckNode> nodes);
    // Nodes may come without their texts (title, subtitle text, value, chips): `fill` completes
    // one the first time a row is drawn or read, so a list of 100,000 rows makes the texts of
    // the rows on screen only. The id, state, flags and whether a subtitle is shown must be set.
    void setFill(std::function<void(CheckNode&)> fill);
    // Reads the expanded binding again after the screen changed it.
    void refresh();
    // The rows shown, and one of them (a row of a run is made when first asked for, and stays
    // until the next nodes); rows of a collapse still fading out are counted until they are
    // gone.
    std::size_t lineCount() const { return firstRows_.back(); }
    CheckTreeLine line(std::size_t row) const;
    bool isSettled() const { return !leaving_; }

    // The disclosure click of a row (what the chevron does).
    void toggleExpansion(const CheckNode& node);

    // Decisions of a row, for tests and painting.
    static std::optional<ColorPair> rowFill(CheckListStyle style, int depth, bool hovered);
    static bool checkboxEnabled(const CheckNode& node) { return node.selectable && !node.dimmed; }
    static ColorPair subtitleColorOf(const CheckNode& node);
    static qreal rowHeight(CheckListStyle style, int depth, bool hasSubtitle);
    static qreal loadingIndent(int depth) { return (depth + 1) * 22.0 + 24.0; }
    static constexpr qreal indent = 22;

    struct RowBoxes {
        QRectF disclosure;
        QRectF checkbox;
        std::optional<QRectF> icon;
        qreal textLeft = 0;
    };
    static RowBoxes boxes(const QRectF& row, int depth, bool showsIcon);

    void paintRow(QPainter& painter, const QRectF& rect, const QModelIndex& index) override;
    QSize rowSize(const QModelIndex& index) const override;
    bool rowEvent(QEvent* event, const QRectF& rect, const QModelIndex& index) override;
    QSize sizeHint() const override;
    // A long list's new rows reach the view in two steps: those down to a screenful past the
    // view at once, the others in the next turn of the event loop (or as soon as a key, the
    // focus or a scroll needs them). The scroll range is the whole list's from the start.
    // Whether the view has every row now.
    bool isLaidOut() const { return cap_ < 0; }
    // Lists up to this many rows reach the view in one step.
    static constexpr int wholeLayoutRows = 2000;

    // The buttons over the pressable accessories of the rows in view, by node id.
    QAbstractButton* accessoryButton(const QString& id) const;

  protected:
    QString rowId(const QModelIndex& index) const override;
    std::optional<int> rowOf(const QString& id) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    std::vector<CheckNodeMenuAction> rowMenu(const QModelIndex& index) const override;
    void focusInEvent(QFocusEvent* event) override;
    // The keyboard: the arrows move the current row, Space ticks it, Right opens a group (or
    // steps into it), Left closes it (or steps out to its group). Return and every other key go
    // on to the window.
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  private:
    // The lines of a flattened tree, where a run's rows are one line: each line's first row
    // (and the row count at the end) and its key, which tells whether two snapshots hold the
    // same rows there.
    struct Rows {
        std::vector<CheckTreeLine> lines;
        std::vector<std::size_t> first{0};
        std::vector<QString> keys;
    };
    static Rows rowsOf(std::vector<CheckTreeLine> lines);
    void adoptRows(Rows rows);
    // The line that holds a row (a run's line for each of its rows).
    std::size_t lineOf(std::size_t row) const;
    QString rowKey(std::size_t row) const;
    // A row's node, made for a row of a run.
    const CheckNode& nodeAt(std::size_t row) const;
    void rebuild(std::optional<std::vector<CheckNode>> nodes, bool animateInserts);
    int lineHeight(const CheckTreeLine& line) const;
    // The rows the view has (the first `cap_` of the lines while the rest are still to come).
    int shownRows() const;
    void showAll();
    int cap_ = -1;
    std::optional<qint64> fullHeight_;  // of all the lines, while rows are still to come
    friend class CheckGroupListModel;
    void paintNode(QPainter& painter, const QRectF& rect, const CheckTreeLine& line);
    void paintLoading(QPainter& painter, const QRectF& rect, const CheckTreeLine& line);
    void placeAccessories();
    static QRectF accessoryBox(const QRectF& row, qreal width);
    AppAnimation expandAnimation() const;

    std::vector<CheckNode> nodes_;
    std::vector<CheckTreeLine> lines_;
    std::vector<std::size_t> firstRows_{0};  // per line, then the number of rows
    std::vector<QString> keys_;         // per line; loading lines end in a tab, runs in their key
    mutable std::size_t lastLine_ = 0;  // the line of the row asked for last: rows go in order
    // The rows of runs made so far, by run and place; they go with the nodes.
    struct MadeKey {
        const CheckNodeRun* run;
        std::size_t index;
        bool operator==(const MadeKey&) const = default;
    };
    struct MadeHash {
        std::size_t operator()(const MadeKey& k) const {
            return std::hash<const void*>()(k.run) ^ (k.index * 0x9E3779B97F4A7C15ull);
        }
    };
    mutable std::unordered_map<MadeKey, CheckNode, MadeHash> made_;
    Binding<QSet<QString>> expanded_;
    QSet<QString> expandedNow_;
    QString loadingText_;
    CheckListStyle style_;
    NodeAction onToggle_;
    NodeAction onExpand_;
    std::function<std::vector<CheckNodeMenuAction>(const CheckNode&)> menu_;
    std::function<QImage(const CheckNode&)> icon_;
    std::function<std::optional<Accessory>(const CheckNode&)> accessory_;
    qreal accessoryColumn_ = 0;  // the widest accessory among the lines
    QHash<QString, QPointer<QAbstractButton>> accessoryButtons_;
    CheckGroupListModel* model_;
    std::optional<QString> current_;  // the keyboard's row, kept across rebuilds
    mutable std::vector<int> heights_;
    std::function<void(CheckNode&)> fill_;
    mutable std::vector<bool> filled_;  // per line of a node, while `fill_` is set

    // Transient motion: rows that just appeared, the chevron that turns, the box that changed.
    // The rows of the last insertion (first, end), a run of lines that a later change ends.
    std::optional<std::pair<std::size_t, std::size_t>> appearing_;
    AnimatedValue* appear_;
    std::optional<QString> turning_;
    AnimatedValue* turn_;
    struct Toggled {
        QString id;
        CheckState state;  // the one it showed
        std::size_t row;
    };
    std::optional<Toggled> toggled_;
    std::optional<std::pair<QString, CheckState>> boxChange_;
    AnimatedValue* box_;
    // Rows of a collapse that fade out before they leave the model.
    struct Leaving {
        std::size_t first = 0;
        std::size_t count = 0;
        Rows rows;  // the rows once they are gone
    };
    std::optional<Leaving> leaving_;
    AnimatedValue* leave_;
    void finishLeaving();
    bool isLeaving(int row) const {
        return leaving_ && std::size_t(row) >= leaving_->first &&
               std::size_t(row) < leaving_->first + leaving_->count;
    }
};

}  // namespace tovra::ui
