#pragma once

#include <QVariant>
#include <QWidget>
#include <optional>
#include <vector>

namespace tovra::ui {

// A single-choice row of capsule chips with optional counts. It holds the current value only to
// draw it: a press emits selectionWritten(id), also for the chip already selected.
class FilterChips : public QWidget {
    Q_OBJECT
  public:
    struct Option {
        QVariant id;
        QString title;
        std::optional<qint64> count;
    };

    FilterChips(std::vector<Option> options, const QVariant& selection, QWidget* parent = nullptr);

    void setSelection(const QVariant& selection);
    QVariant selection() const { return selection_; }
    const std::vector<Option>& options() const { return options_; }
    // Where each chip sits, for hit testing and tests.
    std::vector<QRectF> chipRects() const;
    static QString countText(qint64 count);
    // A press on chip `index`, as by the pointer (assistive technologies press this way).
    void press(std::size_t index);

    QSize sizeHint() const override;

  signals:
    void selectionWritten(const QVariant& id);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::vector<Option> options_;
    QVariant selection_;
    QVariant previous_;
    class AnimatedValue* change_;
};

}  // namespace tovra::ui
