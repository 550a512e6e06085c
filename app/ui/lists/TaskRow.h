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
    static constexpr qreal minimumHeight = 52;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void buildLeading(bool animate);
    void place();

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
