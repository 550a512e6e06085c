/*
 * A card that asks for a password, and the controller that shows it in an overlay above a host
 * widget. The password is held by the caller behind a binding: typing writes to it, submitting
 * reads it back, and the submit callback is told only that the user is done. Changed content
 * rebuilds the card's children, while refresh picks up a password the caller changed itself. The
 * controller keeps content and callbacks between presentations, makes a new card for each one and
 * clears the field before taking the card down.
 */
#include "app/ui/feedback/PasswordPrompt.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/controls/IconCircle.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/feedback/SheetOverlay.h"
#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/material/AppFocusRing.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

constexpr int kCardWidth = 420;
constexpr int kBoxHeight = 34;
constexpr qreal kBoxRadius = 8;

// The field box: a faint rounded fill with the border the card picks for it.
class PasswordBox : public QWidget {
  public:
    // The box asks the card for its border at each paint, so a change of focus or error needs only
    // an update() here.
    PasswordBox(const PasswordPrompt* card, QWidget* parent) : QWidget(parent), card_(card) {
        setFixedHeight(kBoxHeight);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const PasswordBorder border = card_->border();
        const QRectF box(rect());
        painter.fillPath(AppShape::roundedRect(box, kBoxRadius),
                         AppPalette::bgSubtle.resolve(this));
        // A stroke is centred on its path, so the path moves in by half the width to stay inside
        // the widget, and the corner radius shrinks with it: a 1.5 border gives an inset of 0.75
        // and a radius of 7.25.
        const qreal half = border.width / 2;
        painter.setPen(QPen(border.color.resolve(this), border.width));
        painter.drawPath(
            AppShape::roundedRect(box.adjusted(half, half, -half, -half), kBoxRadius - half));
    }

  private:
    const PasswordPrompt* card_;
};

QWidget* labelledField(const QString& caption, QWidget* content, QWidget* parent) {
    auto* field = new QWidget(parent);
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new AppLabel(caption,
                                   AppFont::withWeight(AppFont::caption(), FontWeight::semibold),
                                   AppPalette::textSecondary, field));
    // Adding the content to the layout makes `field` its parent, whatever parent it was created
    // with.
    column->addWidget(content);
    return field;
}

}  // namespace

// An error wins over focus, so a field with an error stays red while the user types in it.
PasswordBorder passwordBorder(bool hasError, bool focused) {
    if (hasError) {
        return {AppPalette::accentDanger, 1.5};
    }
    if (focused) {
        return {AppPalette::accentInfo, 1.5};
    }
    return {AppPalette::strokeHairline, 1};
}

// Counts characters as a reader sees them, not UTF-16 units: an "e" followed by a combining accent
// gives one bullet. For "ab" the finder stops at 1 and 2 and then returns -1, giving two bullets;
// an empty password gives none.
QString passwordBullets(const QString& password) {
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, password);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        ++count;
    }
    return QString(count, QChar(0x2022));
}

PasswordPrompt::PasswordPrompt(PasswordPromptContent content, ValueBinding<QString> password,
                               std::function<void()> onSubmit, std::function<void()> onSkip,
                               QWidget* parent)
    : QWidget(parent),
      content_(std::move(content)),
      password_(std::move(password)),
      onSubmit_(std::move(onSubmit)),
      onSkip_(std::move(onSkip)) {
    setFixedWidth(kCardWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    // The shortcuts belong to the card and not to the content, so they are made once here and
    // survive each build. Their context limits them to times when the focus is on the card or
    // inside it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (onSkip_) {
            onSkip_();
        }
    });
    // Qt reports the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WidgetWithChildrenShortcut);
        connect(enter, &QShortcut::activated, this, [this] { submit(); });
    }
    // The field's palette holds colours already resolved for one appearance, so they must be set
    // again when it changes.
    connect(&AppAppearance::shared(), &AppAppearance::changed, this,
            &PasswordPrompt::applyFieldColours);
    build();
}

PasswordPrompt::~PasswordPrompt() {
    clearField();
}

// Replaces all children of the card from content_. Afterwards either field_ or bullets_ is set and
// the other is null, which is why the other methods test them before use. The focus state is saved
// first, because the old field is deleted along the way.
void PasswordPrompt::build() {
    QLayout* layout = this->layout();
    const bool hadFocus = focused_;
    clearField();
    // takeAt hands over the layout item, but the item does not own its widget, so both are
    // deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    field_ = nullptr;
    bullets_ = nullptr;
    focused_ = false;

    auto* lock = new IconCircle("lock.fill"_sym, AppPalette::accentInfo, 44, this);
    layout->addWidget(lock);

    auto* heading = new QWidget(this);
    auto* headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(4);
    auto* title =
        new AppLabel(content_.title, AppFont::cardTitle(), AppPalette::textPrimary, heading);
    title->setAccessibleDescription(QStringLiteral("heading"));
    headingColumn->addWidget(title);
    headingColumn->addWidget(
        new AppLabel(content_.message, AppFont::body(), AppPalette::textSecondary, heading));
    layout->addWidget(heading);

    auto* fields = new QWidget(this);
    auto* fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(12);

    auto* accountBox = new SurfaceBox(Surface::filled(AppPalette::bgSubtle, kBoxRadius), fields);
    accountBox->setFixedHeight(kBoxHeight);
    auto* accountRow = new QHBoxLayout(accountBox);
    accountRow->setContentsMargins(12, 0, 12, 0);
    auto* account =
        new AppLabel(content_.account, AppFont::body(), AppPalette::textPrimary, accountBox);
    account->setElide(Qt::ElideRight);
    accountRow->addWidget(account);
    fieldColumn->addWidget(labelledField(content_.accountLabel, accountBox, fields));

    auto* passwordColumn = new QWidget(fields);
    auto* passwordLayout = new QVBoxLayout(passwordColumn);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    passwordLayout->setSpacing(6);
    box_ = new PasswordBox(this, passwordColumn);
    auto* boxRow = new QHBoxLayout(box_);
    boxRow->setContentsMargins(12, 0, 12, 0);
    // A static rendering gets a plain label of bullets in place of an editable field, so there is
    // no caret and no focus to handle.
    if (AppEnvironment::staticRendering(this)) {
        bullets_ = new AppLabel(passwordBullets(password_.get()), AppFont::body(),
                                AppPalette::textPrimary, box_);
        bullets_->setElide(Qt::ElideRight);
        boxRow->addWidget(bullets_);
    } else {
        field_ = new QLineEdit(box_);
        field_->setEchoMode(QLineEdit::Password);
        field_->setFrame(false);
        field_->setFont(AppFont::body());
        field_->setContextMenuPolicy(Qt::NoContextMenu);
        field_->setDragEnabled(false);
        field_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                    Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        field_->setAccessibleName(content_.passwordLabel);
        AppFocusRing::setDrawsOwnFocus(field_, true);  // its box's border turns blue
        applyFieldColours();
        field_->setText(password_.get());
        // Focus changes of the field arrive in eventFilter, which keeps focused_ and the border of
        // the box up to date.
        field_->installEventFilter(this);
        // textEdited fires for the user's edits only, not for setText or clear. Filling or
        // emptying the field from code therefore never writes back to the binding.
        connect(field_, &QLineEdit::textEdited, this, &PasswordPrompt::passwordEdited);
        boxRow->addWidget(field_);
    }
    passwordLayout->addWidget(box_);
    if (content_.errorText) {
        auto* error = new QWidget(passwordColumn);
        auto* errorRow = new QHBoxLayout(error);
        errorRow->setContentsMargins(0, 0, 0, 0);
        errorRow->setSpacing(4);
        errorRow->addWidget(new SymbolView("exclamationmark.circle.fill"_sym,
                                           AppFont::spec(AppFont::Token::caption).size,
                                           AppPalette::accentDangerDeep, error),
                            0, Qt::AlignTop);
        errorRow->addWidget(new AppLabel(*content_.errorText, AppFont::caption(),
                                         AppPalette::accentDangerDeep, error),
                            1);
        passwordLayout->addWidget(error);
    }
    fieldColumn->addWidget(labelledField(content_.passwordLabel, passwordColumn, fields));
    layout->addWidget(fields);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    skip_ = new SecondaryButton(content_.skipTitle, ButtonSize::regular, [this] {
        if (onSkip_) {
            onSkip_();
        }
    });
    submit_ = new KitButton(content_.submitTitle, ButtonSize::regular,
                            FilledStyle{AppPalette::accentConfirm, AppPalette::white}, false,
                            [this] { submit(); });
    buttons->addWidget(skip_);
    buttons->addWidget(submit_);
    // The row takes over the layout and becomes the parent of both buttons, which were made
    // without one.
    auto* buttonRow = new QWidget(this);
    buttonRow->setLayout(buttons);
    layout->addWidget(buttonRow);
    // Sets the submit button's state from the bound password, so it has to run after submit_ and
    // box_ have been made.
    refresh();
    // The field that had the focus is gone, so its replacement takes the focus and the user can go
    // on typing.
    if (hadFocus && field_ != nullptr) {
        field_->setFocus();
    }
}

void PasswordPrompt::setContent(const PasswordPromptContent& content) {
    // A rebuild would replace the field and lose the caret position and selection, so equal
    // content leaves the card alone.
    if (content == content_) {
        return;
    }
    content_ = content;
    build();
}

void PasswordPrompt::refresh() {
    const QString password = password_.get();
    // setText moves the caret to the end, so it is skipped when the text already matches.
    if (field_ != nullptr && field_->text() != password) {
        field_->setText(password);
    }
    if (bullets_ != nullptr) {
        bullets_->setText(passwordBullets(password));
    }
    submit_->setEnabled(!password.isEmpty());
    box_->update();
}

// Empties only the field's own copy of the password; the bound value stays as it is.
void PasswordPrompt::clearField() {
    if (field_ != nullptr) {
        field_->clear();
    }
}

PasswordBorder PasswordPrompt::border() const {
    return passwordBorder(content_.errorText.has_value(), focused_);
}

void PasswordPrompt::passwordEdited(const QString& text) {
    password_.set(text);
    submit_->setEnabled(!text.isEmpty());
}

void PasswordPrompt::submit() {
    // No trimming: spaces are a password too.
    if (!password_.get().isEmpty() && onSubmit_) {
        onSubmit_();
    }
}

bool PasswordPrompt::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        focused_ = event->type() == QEvent::FocusIn;
        box_->update();
    }
    // The focus event is only observed; passing it on lets the field handle it as usual.
    return QWidget::eventFilter(watched, event);
}

void PasswordPrompt::applyFieldColours() {
    if (field_ == nullptr) {
        return;
    }
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, AppPalette::textPrimary.resolve(this));
    palette.setColor(QPalette::Highlight, AppPalette::accentInfo.opacity(0.4).resolve(this));
    palette.setColor(QPalette::HighlightedText, AppPalette::textPrimary.resolve(this));
    // Setting a palette sends change events and repaints, so an equal one is not set again.
    if (palette != field_->palette()) {
        field_->setPalette(palette);
    }
}

void PasswordPrompt::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours are resolved through this widget, so a new palette or a new parent can make the
    // field's stored ones out of date.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        applyFieldColours();
    }
}

void PasswordPrompt::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyFieldColours();
    if (field_ != nullptr) {
        // The caret goes into the field as soon as the card is up.
        QTimer::singleShot(0, field_, [field = QPointer<QLineEdit>(field_)] {
            if (field) {
                field->setFocus(Qt::OtherFocusReason);
            }
        });
    }
}

void PasswordPrompt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a point of inset keeps the 1-wide outline within the widget instead of cutting off its
    // outer half.
    const QPainterPath card = AppShape::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                                    AppMetrics::Radius::cardSmall);
    painter.fillPath(card, AppPalette::bgCard.resolve(this));
    painter.setPen(QPen(AppPalette::strokeHairline.resolve(this), 1));
    painter.drawPath(card);
}

AppPasswordPrompt::AppPasswordPrompt(QWidget* host, PasswordPromptContent content,
                                     ValueBinding<QString> password, std::function<void()> onSubmit,
                                     std::function<void()> onSkip)
    : QObject(host),
      host_(host),
      content_(std::move(content)),
      password_(std::move(password)),
      onSubmit_(std::move(onSubmit)),
      onSkip_(std::move(onSkip)) {}

// Takes down a prompt that is still up; with nothing presented, the call returns early.
AppPasswordPrompt::~AppPasswordPrompt() {
    setPresented(false);
}

void AppPasswordPrompt::setContent(const PasswordPromptContent& content) {
    // Stored even while nothing is shown, so the next presentation starts with it.
    content_ = content;
    if (prompt_) {
        prompt_->setContent(content);
    }
}

void AppPasswordPrompt::setPresented(bool presented) {
    // Asking for the state that already holds builds nothing. While the prompt is up, this is also
    // how a caller that changed the password itself gets the card to read it again.
    if (presented == isPresented()) {
        if (prompt_) {
            prompt_->refresh();
        }
        return;
    }
    if (presented) {
        prompt_ = new PasswordPrompt(content_, password_, onSubmit_, onSkip_);
        overlay_ = new SheetOverlay(host_, prompt_);
        return;
    }
    if (prompt_) {
        // Deletion is deferred below, so the field is emptied now instead of keeping its text
        // until the card is destroyed.
        prompt_->clearField();
    }
    SheetOverlay* overlay = overlay_;
    // The members are emptied before hide(), so code that runs because of it no longer finds the
    // old overlay or card here.
    overlay_ = nullptr;
    prompt_ = nullptr;
    overlay->hide();
    // Deferred because the call may come from a button or shortcut on the card itself, whose
    // handler has to return before its widget is destroyed.
    overlay->deleteLater();
}

}  // namespace tovra::ui
