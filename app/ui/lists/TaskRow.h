#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/lists/CheckNode.h"
#include "app/ui/lists/TaskStatus.h"

namespace tovra::ui {

class AnimatedValue;
class TriStateCheckbox;

// One line of a task list: a checkbox while the task can be picked, its status mark once it is
// queued, running or finished; a title, an optional subtitle, chips and a trailing accessory.
// The subtitle says why a task stands as it does, so it is never cut: it wraps onto as many
// lines as it needs, and the row grows with it.
class TaskRow : public QWidget {
    Q_OBJECT
  public:
    TaskRow(const QString& title, std::optional<QString> subtitle, TaskStatus status,
            std::vector<CheckNode::Chip> chips, bool dimmed, std::function<void()> onToggle,
            QWidget* accessory = nullptr, QWidget* parent = nullptr);

    // A new status from the caller. A change of case swaps the leading element with a fade and
    // scale; a change inside a pick only updates the checkbox.
    void setStatus(TaskStatus status);
    TaskStatus status() const { return status_; }
    // The accessibility value: the case name, empty for a pick.
    static QString accessibilityValue(const TaskStatus& status);
    static bool checkboxEnabled(const TaskStatus& status, bool dimmed);

    TriStateCheckbox* checkbox() const { return box_; }
    TaskStatusMark* mark() const { return mark_; }
    bool hovered() const { return hovered_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Whether the chips go on a line of their own under the texts at `width`: beside them they
    // would leave the title too little room, or be cut at the row's edge.
    bool chipsBelow(qreal width) const;
    static constexpr qreal minimumHeight = 52;

    // Whether the title is cut to fit the row: it then shows whole on hover.
    bool titleCut() const;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void buildLeading(bool animate);
    void place();
    qreal textsRight(qreal width) const;
    // The width the title and subtitle get in a row `width` wide (the chips beside them, if
    // there, taken off).
    qreal textWidth(qreal width) const;
    qreal subtitleHeight(qreal textWidth) const;
    qreal textBlockHeight(qreal width) const;
    // The chips split into lines no wider than `room`, for the chips under the texts.
    std::vector<std::vector<CheckNode::Chip>> chipLines(qreal room) const;
    qreal chipLinesHeight(qreal width) const;

    QString title_;
    std::optional<QString> subtitle_;
    TaskStatus status_;
    std::vector<CheckNode::Chip> chips_;
    bool dimmed_;
    std::function<void()> onToggle_;
    QWidget* accessory_;
    TriStateCheckbox* box_ = nullptr;
    TaskStatusMark* mark_ = nullptr;
    bool hovered_ = false;
    AnimatedValue* hover_;
};

}  // namespace tovra::ui
