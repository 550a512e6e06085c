#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/data/ValueBinding.h"
#include "app/ui/feedback/SheetOverlay.h"
#include "app/ui/tokens/AppPalette.h"

class QAbstractButton;
class QLineEdit;
class QVBoxLayout;

namespace tovra::ui {

class AppLabel;
class SheetOverlay;

// Every text the administrator password sheet shows, already localized by the caller.
struct PasswordPromptContent {
    QString title;
    QString message;
    QString accountLabel;
    QString account;
    QString passwordLabel;
    std::optional<QString> errorText;
    QString submitTitle;
    QString skipTitle;
    friend bool operator==(const PasswordPromptContent&, const PasswordPromptContent&) = default;
};

struct PasswordBorder {
    ColorPair color;
    qreal width = 1;
    friend bool operator==(const PasswordBorder&, const PasswordBorder&) = default;
};
// Red while an error is shown, blue while focused, else the hairline; 1.5 wide unless hairline.
PasswordBorder passwordBorder(bool hasError, bool focused);
// The still picture of a password: one bullet per character the user typed.
QString passwordBullets(const QString& password);

// The card of the password sheet. The password lives in the caller's binding; the card only
// writes what the user types into it and calls back. Return submits (never an empty password),
// Escape skips. The field is masked, offers no copy, no context menu and no text prediction,
// and nothing here logs or keeps the text.
class PasswordPrompt : public QWidget {
    Q_OBJECT
  public:
    PasswordPrompt(PasswordPromptContent content, ValueBinding<QString> password,
                   std::function<void()> onSubmit, std::function<void()> onSkip,
                   QWidget* parent = nullptr);
    ~PasswordPrompt() override;

    // A new request: fresh texts (an error after a wrong password) on the same card.
    void setContent(const PasswordPromptContent& content);
    // Re-reads the bound password after the caller changed it (for example cleared it).
    void refresh();
    // Wipes the card's own copy of the text.
    void clearField();

    const PasswordPromptContent& content() const { return content_; }
    QLineEdit* field() const { return field_; }  // none under static rendering
    QAbstractButton* submitButton() const { return submit_; }
    QAbstractButton* skipButton() const { return skip_; }
    bool isFieldFocused() const { return focused_; }
    PasswordBorder border() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The field draws with Qt's palette: its text follows the appearance the prompt is drawn in,
    // which is known only once the prompt sits in its window.
    void applyFieldColours();
    void build();
    void submit();
    void passwordEdited(const QString& text);

    PasswordPromptContent content_;
    ValueBinding<QString> password_;
    std::function<void()> onSubmit_;
    std::function<void()> onSkip_;
    QVBoxLayout* errorSlot_ = nullptr;
    QWidget* box_ = nullptr;
    QLineEdit* field_ = nullptr;
    AppLabel* bullets_ = nullptr;
    QAbstractButton* submit_ = nullptr;
    QAbstractButton* skip_ = nullptr;
    bool focused_ = false;
};

// appPasswordPrompt: shows a PasswordPrompt as an in-window modal sheet over `host` while
// presented. The sheet never closes itself; the caller ends it with setPresented(false), which
// calls neither action and wipes the field.
class AppPasswordPrompt : public QObject {
    Q_OBJECT
  public:
    AppPasswordPrompt(QWidget* host, PasswordPromptContent content, ValueBinding<QString> password,
                      std::function<void()> onSubmit, std::function<void()> onSkip);
    ~AppPasswordPrompt() override;

    void setPresented(bool presented);
    bool isPresented() const { return overlay_ != nullptr; }
    void setContent(const PasswordPromptContent& content);
    PasswordPrompt* prompt() const { return prompt_; }
    SheetOverlay* overlay() const { return overlay_; }

  private:
    QWidget* host_;
    PasswordPromptContent content_;
    ValueBinding<QString> password_;
    std::function<void()> onSubmit_;
    std::function<void()> onSkip_;
    QPointer<SheetOverlay> overlay_;
    QPointer<PasswordPrompt> prompt_;
};

}  // namespace tovra::ui
