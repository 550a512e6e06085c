/*
 * Lays out and drives a search bar whose text lives in a binding and whose other settings live in
 * `inputs_`. setInputs() replaces those and calls rebuild(), which makes the scope button and
 * chips anew, puts the widgets back in the row and ends in refresh(); refresh() alone reads the
 * text, visibility and colours again. Typing goes from the editor to the binding and then through
 * refresh(), while key presses pass eventFilter() first, where handleKey() decides whether the
 * editor still gets them. Callbacks in `inputs_` may be empty, so each is tested before it is
 * called.
 */
#include "app/ui/search/QueryField.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QtMath>

#include "app/ui/controls/PlainButton.h"
#include "app/ui/controls/SymbolButton.h"
#include "app/ui/data/AppStrings.h"
#include "app/ui/feedback/ChaseDots.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

// The scope button's capsule behind its title and chevron.
class ScopeButton : public PlainButton {
  public:
    ScopeButton(const QString& title, std::function<void()> action, QWidget* parent)
        : PlainButton(Qt::Horizontal, std::move(action), parent) {
        face()->setContentsMargins(8, 3, 8, 3);
        face()->setSpacing(3);
        addToFace(new AppLabel(title, AppFont::withWeight(AppFont::caption(), FontWeight::semibold),
                               AppPalette::textSecondary, this));
        addToFace(new SymbolView("chevron.down"_sym, 8, AppPalette::textSecondary, this));
        // The title is only a label on the button's face, so the button itself is given the name
        // to be read out.
        setAccessibleName(title);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(AppShape::capsule(QRectF(rect())), AppPalette::bgSelected.resolve(this));
    }
};

}  // namespace

QueryField::QueryField(Binding<QString> text, Inputs inputs, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), inputs_(std::move(inputs)) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(8, 0, 8, 0);
    row_->setSpacing(4);
    glyph_ = new SymbolView("magnifyingglass"_sym, 12, AppPalette::textTertiary, this);
    AppAccessibility::hideDecorative(glyph_);
    editor_ = new QLineEdit(this);
    editor_->setFrame(false);
    editor_->setFont(AppFont::body());
    editor_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Lets the rounded background from paintEvent() show through the editor.
    editor_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // Key presses go to the editor, which has the focus; the filter lets this field see them
    // first.
    editor_->installEventFilter(this);
    // Stands in for the editor under static rendering; refresh() shows one or the other.
    still_ = new AppLabel(QString(), AppFont::body(), AppPalette::textPrimary, this);
    still_->setElide(Qt::ElideRight);
    busy_ = new ChaseLoader(14, ChaseTint::monoColor(AppPalette::textTertiary), true, this);
    busy_->setFixedSize(14, 14);
    auto* clear = new SymbolButton("xmark.circle.fill"_sym, 12, AppPalette::textTertiary, this);
    clear_ = clear;
    // textEdited comes only from the user's edits, not from setText(), so refresh() can write the
    // binding's text into the editor without setting the binding again.
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& t) {
        text_.set(t);
        refresh();
    });
    connect(clear, &QAbstractButton::clicked, this, [this] {
        if (inputs_.onClear) {
            inputs_.onClear();
        } else {
            // Without onClear only the text is emptied; chips stay until the caller removes them.
            text_.set(QString());
        }
        refresh();
    });
    setMinimumHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Last, because it places and names the widgets made above.
    rebuild();
}

void QueryField::focusInEvent(QFocusEvent* event) {
    // Focusing the field focuses its text. (A focus proxy would open the field at the text and
    // hide the scope and chips before it from Tab.)
    if (editor_->isVisible()) {
        // The reason is passed on so that the editor can tell Tab from a click, as it would if
        // focused directly.
        editor_->setFocus(event->reason());
    }
}

void QueryField::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    rebuild();
}

QWidget* QueryField::busyIndicator() const {
    // isHidden() tells what refresh() asked for, even while the window itself is not on screen;
    // isVisible() would be false then.
    return busy_->isHidden() ? nullptr : busy_;
}

void QueryField::rebuild() {
    while (row_->count() > 0) {
        delete row_->takeAt(0);  // the layout item only: the widgets are placed again below
    }
    delete scope_;
    scope_ = nullptr;
    for (QueryChipToken* token : tokens_) {
        // A chip's own remove callback may lead the caller to setInputs() while that chip is still
        // handling its click, so it is deleted later and only hidden now.
        token->deleteLater();
        token->hide();
    }
    tokens_.clear();
    if (inputs_.scopeTitle) {
        scope_ = new ScopeButton(
            *inputs_.scopeTitle,
            [this] {
                if (inputs_.onScope) {
                    inputs_.onScope();
                }
            },
            this);
        row_->addWidget(scope_);
    }
    row_->addWidget(glyph_);
    for (const QueryChip& chip : inputs_.chips) {
        const QString label =
            AppStrings::text(QStringLiteral("%@ %@")).arg(inputs_.removeChipLabel, chip.title);
        auto* token = new QueryChipToken(
            chip, label,
            [this, id = chip.id] {
                if (inputs_.onRemoveChip) {
                    inputs_.onRemoveChip(id);
                }
            },
            this);
        // A child made while its parent is already on screen starts hidden.
        token->show();
        row_->addWidget(token);
        tokens_.push_back(token);
    }
    // The editor and its still twin both stretch, but only one is visible at a time and a hidden
    // widget takes no room.
    row_->addWidget(editor_, 1);
    row_->addWidget(still_, 1);
    row_->addWidget(busy_);
    row_->addWidget(clear_);
    editor_->setPlaceholderText(inputs_.prompt);
    clear_->setAccessibleName(inputs_.clearLabel);
    // Tab follows the bar from its leading edge: the scope, the chips, the text, clear. The
    // focus chain is a ring that a window opens where the bar begins, before the text made
    // first: the new stops go after the text first, or the ring would already read in order
    // and stay opened at the text.
    std::vector<QWidget*> stops;
    if (scope_ != nullptr) {
        stops.push_back(scope_);
    }
    for (QueryChipToken* token : tokens_) {
        stops.push_back(token->removeButton());
    }
    if (!stops.empty()) {
        QWidget::setTabOrder(editor_, stops.front());
    }
    stops.push_back(editor_);
    stops.push_back(clear_);
    // Links neighbours pair by pair. With a scope and two chips the order is scope, first chip,
    // second chip, text, clear: four links. With neither, only text to clear remains.
    for (std::size_t i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(stops[i - 1], stops[i]);
    }
    refresh();
}

void QueryField::refresh() {
    const QString text = text_.get();
    const bool isStill = AppEnvironment::staticRendering(this);
    // Setting the text puts the cursor at the end, so after ordinary typing, when both already
    // agree, the editor is left alone.
    if (editor_->text() != text) {
        editor_->setText(text);
    }
    editor_->setVisible(!isStill);
    still_->setVisible(isStill);
    still_->setText(text.isEmpty() ? inputs_.prompt : text);
    still_->setColor(text.isEmpty() ? AppPalette::textTertiary : AppPalette::textPrimary);
    busy_->setVisible(inputs_.isBusy);
    // Chips alone are enough to show the clear button, even with no text.
    clear_->setVisible(!text.isEmpty() || !inputs_.chips.empty());
    editor_->setAccessibleName(inputs_.prompt);
    // Colours are resolved to fixed values here, so they have to be set again whenever the
    // environment changes; event() sees to that.
    QPalette pal = editor_->palette();
    pal.setColor(QPalette::Text, AppPalette::textPrimary.resolve(this));
    pal.setColor(QPalette::PlaceholderText, AppPalette::textTertiary.resolve(this));
    editor_->setPalette(pal);
}

// True means the key is used up and the editor must not see it; false lets the editor handle it as
// usual.
bool QueryField::handleKey(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Submitting goes on in the field; this only reports which modifier was held.
        if (inputs_.onSubmit) {
            inputs_.onSubmit(event->modifiers() & Qt::ControlModifier);
        }
        return false;
    }
    if (key == Qt::Key_Backspace) {
        // Only an empty text gives Backspace to the chips. The key is used up even without
        // onRemoveChip, since the editor has nothing to delete.
        if (text_.get().isEmpty() && !inputs_.chips.empty()) {
            if (inputs_.onRemoveChip) {
                inputs_.onRemoveChip(inputs_.chips.back().id);
            }
            return true;
        }
        return false;
    }
    const auto move = selectionKey(key);
    // Left and Right stay with the text cursor, and without onMove all the navigation keys do.
    if (!move || *move == SelectionKey::left || *move == SelectionKey::right || !inputs_.onMove) {
        return false;
    }
    // Plain Home and End move within the text; with Ctrl they move the list. Ctrl+Shift+End
    // arrives at onMove as `end` with extend true, while Shift+End selects text in the editor.
    if ((*move == SelectionKey::home || *move == SelectionKey::end) &&
        !event->modifiers().testFlag(Qt::ControlModifier)) {
        return false;
    }
    inputs_.onMove(*move, event->modifiers().testFlag(Qt::ShiftModifier));
    return true;
}

bool QueryField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::KeyPress &&
        !AppEnvironment::staticRendering(this)) {
        if (handleKey(static_cast<QKeyEvent*>(event))) {
            event->accept();
            // Stops the event here; otherwise the editor would act on the same key too.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool QueryField::event(QEvent* event) {
    if (event->type() == AppEnvironment::environmentChangeEvent() ||
        event->type() == QEvent::ParentChange) {
        // Static rendering and the colours are looked up through this widget, so both may differ
        // after either event.
        refresh();
    }
    return QWidget::event(event);
}

QSize QueryField::minimumSizeHint() const {
    // The width is fixed at 200, so chips and a long scope title do not raise it; the height
    // follows the row but never drops below 32.
    return {200, qMax(32, QWidget::minimumSizeHint().height())};
}

void QueryField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(AppShape::roundedRect(QRectF(rect()), 8), AppPalette::bgSubtle.resolve(this));
}

}  // namespace tovra::ui
