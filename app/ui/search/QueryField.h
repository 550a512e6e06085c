#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/lists/Binding.h"
#include "app/ui/search/KeyHints.h"
#include "app/ui/search/ListSelection.h"

class QLineEdit;
class QHBoxLayout;

namespace tovra::ui {

class AppLabel;
class ChaseLoader;

// The one-line search input of the kit: optional scope button, magnifier, removable chips, the
// text, a busy indicator and a clear button. Up, Down, Page Up/Down and Ctrl+Home/End go to
// `onMove` as selection moves for the list below; Return submits (telling whether Ctrl was
// held); Backspace in an empty field asks to remove the last chip. The view owns no query:
// the text lives in the binding, the rest is rebuilt by the caller through setInputs().
class QueryField : public QWidget {
    Q_OBJECT
  public:
    struct Inputs {
        QString prompt;
        std::vector<QueryChip> chips;
        std::function<void(const QString& id)> onRemoveChip;
        QString removeChipLabel;
        QString clearLabel;
        std::function<void()> onClear;  // replaces the clear button's own emptying
        std::optional<QString> scopeTitle;
        std::function<void()> onScope;
        bool isBusy = false;
        std::function<void(SelectionKey key, bool extend)> onMove;
        // Ctrl (this platform's Command) or nothing.
        std::function<void(Qt::KeyboardModifiers modifiers)> onSubmit;
    };

    QueryField(Binding<QString> text, Inputs inputs, QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    // Reads the text binding again after the caller changed it.
    void refresh();

    QLineEdit* editor() const { return editor_; }
    QWidget* clearButton() const { return clear_; }
    QWidget* scopeButton() const { return scope_; }
    QWidget* busyIndicator() const;
    const std::vector<QueryChipToken*>& chipTokens() const { return tokens_; }

    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void rebuild();
    bool handleKey(QKeyEvent* event);

    Binding<QString> text_;
    Inputs inputs_;
    QHBoxLayout* row_;
    QWidget* scope_ = nullptr;
    QWidget* glyph_;
    std::vector<QueryChipToken*> tokens_;
    QLineEdit* editor_;
    AppLabel* still_;
    ChaseLoader* busy_;
    QWidget* clear_;
};

}  // namespace tovra::ui
