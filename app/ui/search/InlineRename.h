#pragma once

#include <QWidget>
#include <functional>
#include <utility>

class QLineEdit;

namespace tovra::ui {

// An in-place editor for a file name: the name in a small framed field, focused, its stem
// selected so that typing keeps the extension. Return or leaving the field commits once;
// Escape cancels. Under static rendering the name is plain text and nothing can fire.
class InlineRename : public QWidget {
    Q_OBJECT
  public:
    InlineRename(const QString& name, const QString& label,
                 std::function<void(const QString&)> onCommit, std::function<void()> onCancel,
                 QWidget* parent = nullptr);

    // The part before the last dot, from 0, in UTF-16 code units; the whole name when there is
    // no dot or the only dot leads.
    static std::pair<qsizetype, qsizetype> stemRange(const QString& name);

    QLineEdit* editor() const { return editor_; }
    bool finished() const { return done_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void commit();
    void takeFocus();
    void applyStill();

    QString name_;
    std::function<void(const QString&)> onCommit_;
    std::function<void()> onCancel_;
    QLineEdit* editor_;
    QWidget* still_;
    bool done_ = false;
    bool focusOnShow_ = false;
};

}  // namespace tovra::ui
