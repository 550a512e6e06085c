#pragma once

#include <QWidget>
#include <optional>

#include "app/ui/lists/Binding.h"
#include "app/ui/search/KeyCombo.h"

class QAbstractButton;

namespace tovra::ui {

// A field that, once clicked, takes the next acceptable key press of the whole application as
// the bound combination. While it records, every key press of the application is consumed;
// Escape cancels, Backspace clears, keys that cannot make a combination are swallowed.
class HotkeyRecorder : public QWidget {
    Q_OBJECT
  public:
    HotkeyRecorder(Binding<std::optional<KeyCombo>> combo, const QString& placeholder,
                   const QString& recordingPrompt, const QString& clearLabel,
                   const std::optional<QString>& conflict, QWidget* parent = nullptr);
    ~HotkeyRecorder() override;

    bool recording() const { return recording_; }
    QAbstractButton* field() const { return field_; }
    QAbstractButton* clearButton() const { return clear_; }
    QWidget* conflictLine() const { return conflict_; }
    void start();
    void stop();
    // What the recorder does with one key press while recording (always consumed).
    void take(int qtKey, Qt::KeyboardModifiers modifiers);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void refresh();

    Binding<std::optional<KeyCombo>> combo_;
    QString placeholder_;
    QString prompt_;
    std::optional<QString> conflictText_;
    bool recording_ = false;
    bool monitoring_ = false;
    QAbstractButton* field_;
    QAbstractButton* clear_;
    QWidget* conflict_ = nullptr;
};

}  // namespace tovra::ui
