/*
 * Keeps a search text and shows it in one of two ways: an editable line, or a plain label under
 * static rendering. The text lives in text_; typing, the clear button and setText() all write it
 * there and then call refresh(), which derives the rest of the display from it. User edits are
 * announced through textEdited, while setText() stays silent, so a caller can write a value back
 * without starting a loop.
 */
#include "app/ui/search/SearchField.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QtMath>

#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

class ClearButton : public QAbstractButton {
  public:
    explicit ClearButton(QWidget* parent) : QAbstractButton(parent) {
        // Rounded up to whole pixels so the symbol is not cut.
        const int side = qCeil(AppSymbols::sideForPointSize(11));
        setFixedSize(side, side);
        setCursor(Qt::ArrowCursor);
        // A click on the button leaves the keyboard focus where it was, so the user can clear the
        // text and go on typing.
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        AppSymbols::paint(painter, QRectF(rect()), "xmark.circle.fill"_sym,
                          AppPalette::textTertiary.resolve(this));
    }
};

}  // namespace

SearchField::SearchField(const QString& text, const QString& prompt, const QString& clearLabel,
                         QWidget* parent)
    : QWidget(parent), text_(text), prompt_(prompt) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(4);
    row->addWidget(new SymbolView("magnifyingglass"_sym, 11, AppPalette::textTertiary, this));

    editor_ = new QLineEdit(text, this);
    // The prompt names the field for a screen reader; a screen may name it otherwise.
    editor_->setAccessibleName(prompt);
    editor_->setFrame(false);
    editor_->setPlaceholderText(prompt);
    editor_->setFont(AppFont::body());
    editor_->setAttribute(Qt::WA_MacShowFocusRect, false);
    editor_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    row->addWidget(editor_, 1);

    still_ = new AppLabel(QString(), AppFont::body(), AppPalette::textPrimary, this);
    still_->setElide(Qt::ElideRight);
    // The editor and this label have the same stretch and share one place in the row: refresh()
    // hides one of them, and a hidden widget takes no room.
    row->addWidget(still_, 1);

    auto* clear = new ClearButton(this);
    clear->setAccessibleName(clearLabel);
    clear_ = clear;
    row->addWidget(clear_);

    // QLineEdit sends textEdited for the user's changes, not for its own setText(). The text is
    // stored and the display refreshed before the signal goes on, so a listener that asks this
    // field sees the new state.
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& t) {
        text_ = t;
        refresh();
        emit textEdited(t);
    });
    // setText() sends no signal, so clearing, which is also the user's edit, has to announce
    // itself.
    connect(clear, &QAbstractButton::clicked, this, [this] {
        setText(QString());
        emit textEdited(QString());
    });
    setMinimumWidth(160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
}

void SearchField::setText(const QString& text) {
    text_ = text;
    // QLineEdit::setText() moves the cursor to the end and drops the undo history. Skipping an
    // equal text lets a listener hand back what was just typed without disturbing someone editing
    // mid-word.
    if (editor_->text() != text) {
        editor_->setText(text);
    }
    refresh();
}

bool SearchField::clearButtonShown() const {
    // Asks for the button's own hidden flag; isVisible() would also be false while the window is
    // not yet shown.
    return !clear_->isHidden();
}

void SearchField::setIdealWidth(int width) {
    idealWidth_ = width;
    updateGeometry();
}

QSize SearchField::sizeHint() const {
    const int own = qMax(160, QWidget::sizeHint().width());
    // An ideal width replaces the field's own hint even when smaller: 240 gives 240, and 120 gives
    // 120, which a layout then raises to the minimum of 160.
    return {idealWidth_ > 0 ? idealWidth_ : own, QWidget::sizeHint().height()};
}

QSize SearchField::minimumSizeHint() const {
    return {160, QWidget::minimumSizeHint().height()};
}

bool SearchField::event(QEvent* event) {
    // Static rendering and the colours are looked up for this widget in its surroundings, so a new
    // environment or parent can change both.
    if (event->type() == AppEnvironment::environmentChangeEvent() ||
        event->type() == QEvent::ParentChange) {
        refresh();
    }
    return QWidget::event(event);
}

void SearchField::refresh() {
    const bool still = AppEnvironment::staticRendering(this);
    editor_->setVisible(!still);
    still_->setVisible(still);
    // Kept up to date even while hidden, so a switch to static rendering has the right text at
    // once. With no text the label stands in for the placeholder, in the placeholder's colour.
    still_->setText(text_.isEmpty() ? prompt_ : text_);
    still_->setColor(text_.isEmpty() ? AppPalette::textTertiary : AppPalette::textPrimary);
    clear_->setVisible(!text_.isEmpty());
    // The palette holds resolved colours, which do not follow a change of appearance by
    // themselves, so they are set anew here. Starting from the editor's own palette keeps its
    // other roles.
    QPalette pal = editor_->palette();
    pal.setColor(QPalette::Text, AppPalette::textPrimary.resolve(this));
    pal.setColor(QPalette::PlaceholderText, AppPalette::textTertiary.resolve(this));
    editor_->setPalette(pal);
}

void SearchField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(AppShape::roundedRect(QRectF(rect()), 8), AppPalette::bgSubtle.resolve(this));
}

}  // namespace tovra::ui
