#pragma once

#include <QWidget>

class QLineEdit;

namespace tovra::ui {

class AppLabel;
class SymbolView;

// The compact search box: magnifier, borderless one-line field, clear button while there is
// text. Under static rendering the text (or the prompt) is drawn as plain text instead.
class SearchField : public QWidget {
    Q_OBJECT
  public:
    SearchField(const QString& text, const QString& prompt, const QString& clearLabel,
                QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    bool clearButtonShown() const;
    QLineEdit* editor() const { return editor_; }

    // The width it asks for when the row has room (0: its own); a narrower row still shrinks it
    // to its minimum.
    void setIdealWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void textEdited(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void refresh();

    QString text_;
    QString prompt_;
    QLineEdit* editor_;
    AppLabel* still_;
    QWidget* clear_;
    int idealWidth_ = 0;
};

}  // namespace tovra::ui
