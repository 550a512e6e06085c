#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "app/ui/lists/CheckNode.h"
#include "app/ui/lists/TaskStatus.h"

namespace tovra::ui {

class UpdateListRows;

// One app update as its row shows it, with texts the screen has already formatted.
struct UpdateListRow {
    enum class Notes { none, inline_, link };

    QString id;
    QString name;
    // A box while the row can be picked (`pick`), the run's mark once it is part of a run.
    TaskStatus status = TaskStatus::pick(CheckState::off, false);
    QImage icon;  // none: the placeholder tile
    QString from;
    QString to;
    std::optional<QString> requirement;  // "Needs system 14"
    std::optional<QString> skipText;
    std::optional<QString> runningLabel;  // the running dot's caption; absent: not running
    QString runningDetail;
    std::optional<QString> adminChip;
    QString sourceChip;
    Notes notesControl = Notes::none;
    // Plain text, shown under the row while `open`; never read as markup.
    std::optional<QString> notes;
    // The page of notes that are a link, as text: what Ctrl+C copies from such a row.
    std::optional<QString> notesLink;
    // Read out with the row: which keys open and copy its notes.
    std::optional<QString> notesHint;
    bool open = false;
    // Drawn faded: the row cannot be picked.
    bool dimmed = false;
    friend bool operator==(const UpdateListRow&, const UpdateListRow&) = default;
};

// The list of app updates: one painted row per update (a mark, the app's icon, its name over
// the version change, then the running dot, the chips and the release-notes control), with the
// notes opened under their row. Only the rows in view are drawn, so 500 rows cost no more than
// ten. The list is one keyboard stop: the arrows move its highlight, Space picks the
// highlighted row, Right and Left open and close its notes (Right on notes that are a link
// asks for the page, as a press on its control does), and Ctrl+C copies its notes as plain
// text. Return is left to the window's default button. It never changes a row itself: it
// calls back and the screen hands it new rows.
class UpdateList : public QWidget {
    Q_OBJECT
  public:
    struct Actions {
        std::function<void(const QString&)> toggle;
        std::function<void(const QString&)> notes;  // the release-notes control
        std::function<std::vector<CheckNodeMenuAction>(const QString&)> menu;
    };

    UpdateList(std::vector<UpdateListRow> rows, QString moreLabel, QString lessLabel,
               Actions actions, QWidget* parent = nullptr);
    ~UpdateList() override;

    void setRows(std::vector<UpdateListRow> rows);
    const std::vector<UpdateListRow>& rows() const { return rows_; }
    const std::optional<QString>& highlight() const { return highlight_; }
    // Whether the row's open notes show past the line limit (its More was pressed).
    bool notesExpanded(const QString& id) const { return expanded_.count(id) > 0; }

    // The keyboard's operations.
    void move(int step);
    bool space();
    bool openNotes(bool open);
    // Copies the highlighted row's notes (or their link) to the clipboard.
    bool copyNotes();
    // What copying a row's notes puts on the clipboard; none when it has no notes.
    static std::optional<QString> notesToCopy(const UpdateListRow& row);
    static void copyToClipboard(const QString& text);

    // Measures and hit areas, for tests and painting.
    static constexpr int notesLineLimit = 6;
    static constexpr qreal mainHeight = 48;  // inset 8 + the 32-point icon line + inset 8
    struct Parts {
        QRectF mark;
        QRectF icon;
        QRectF texts;
        std::optional<QRectF> dot;
        std::vector<QRectF> chips;
        std::optional<QRectF> notesControl;
        std::optional<QRectF> notesBody;
        std::optional<QRectF> moreButton;
    };
    Parts parts(const UpdateListRow& row, const QRectF& rect) const;
    qreal rowHeight(const UpdateListRow& row, qreal width) const;
    // Whether the notes need a More button at this width (longer than the line limit).
    static bool notesAreLong(const QString& notes, qreal width);
    QRectF rowRect(int row) const;  // in this widget's coordinates
    QWidget* rowsViewport() const;

    QSize sizeHint() const override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend class UpdateListRows;
    friend class UpdateListItems;
    void flipExpanded(const QString& id);
    const UpdateListRow* highlighted() const;

    std::vector<UpdateListRow> rows_;
    QString moreLabel_;
    QString lessLabel_;
    Actions actions_;
    std::optional<QString> highlight_;
    std::set<QString> expanded_;
    UpdateListRows* list_;
};

}  // namespace tovra::ui
