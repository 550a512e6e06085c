/*
 * Builds a confirmation card from a content value and shows it in a window-modal sheet driven by
 * one flag. The card knows nothing of the sheet: its buttons and Escape shortcut only call the
 * functions it was given. The presenter passes its own confirm and cancel, and both go through
 * setPresented, which opens or closes the sheet and reports the change.
 */
#include "app/ui/controls/ConfirmDialog.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/ui/controls/KitButton.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/VisibleName.h"

namespace tovra::ui {
namespace {

struct ToneLook {
    QString symbol;
    ColorPair color;
};

// Any tone other than confirm gets the warning triangle and the destructive accent.
ToneLook toneLook(ConfirmDialogContent::Tone tone) {
    if (tone == ConfirmDialogContent::Tone::confirm) {
        return {"arrow.uturn.backward.circle.fill"_sym, AppPalette::accentConfirm};
    }
    return {"exclamationmark.triangle.fill"_sym, AppPalette::accentDestructive};
}

// The rounded box that lists the affected items.
class ItemBox : public QWidget {
  public:
    explicit ItemBox(const ConfirmDialogContent& content, QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(4);
        for (const QString& item : content.listedItems()) {
            // The items are names from the disk: shown with any line break or direction
            // control as it is, never obeyed.
            auto* row =
                new AppLabel(visibleName(item), AppFont::path(), AppPalette::textSecondary, this);
            // The accessible name stays the exact item, even where visibleName changes what is
            // drawn.
            row->setAccessibleName(item);
            // Cutting the middle keeps both ends of a long name readable. The card's 420 less two
            // margins of 24 leaves 372 for the box, whose own margins of 12 leave 348 for a row.
            row->setElide(Qt::ElideMiddle);
            layout->addWidget(row);
        }
        if (std::optional<QString> more = content.moreLine()) {
            layout->addWidget(
                new AppLabel(*more, AppFont::caption(), AppPalette::textTertiary, this));
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(AppShape::roundedRect(QRectF(rect()), 8),
                         AppPalette::bgSubtle.resolve(this));
    }
};

}  // namespace

ConfirmDialog::ConfirmDialog(const ConfirmDialogContent& content, std::function<void()> onConfirm,
                             std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), content_(content) {
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    const ToneLook tone = toneLook(content.tone);
    auto* symbol = new SymbolView(tone.symbol, 28, tone.color, this);
    layout->addWidget(symbol, 0, Qt::AlignLeft);
    layout->addWidget(
        new AppLabel(content.title, AppFont::cardTitle(), AppPalette::textPrimary, this));
    layout->addWidget(
        new AppLabel(content.message, AppFont::body(), AppPalette::textSecondary, this));
    if (!content.items.isEmpty()) {
        layout->addWidget(new ItemBox(content, this));
    }
    if (content.totalText) {
        auto* total = new AppLabel(*content.totalText, AppFont::sizeNumberSmall(),
                                   AppPalette::textPrimary, this);
        total->setTabularDigits(true);
        layout->addWidget(total);
    }

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // onCancel is copied here because the Escape shortcut below captures it too; onConfirm has one
    // user and is moved.
    auto* cancel = new SecondaryButton(content.cancelTitle, ButtonSize::regular, onCancel, this);
    auto* confirm = new KitButton(content.confirmTitle, ButtonSize::regular,
                                  FilledStyle{tone.color, AppPalette::white}, false,
                                  std::move(onConfirm), this);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Window scope lets Escape work wherever the focus is in the card's window.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [onCancel] {
        // Calling an empty std::function throws, so without a cancel handler Escape does nothing.
        if (onCancel) {
            onCancel();
        }
    });
}

void ConfirmDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppPalette::bgCard.resolve(this));
}

AppConfirmDialog::AppConfirmDialog(QWidget* host, ConfirmDialogContent content,
                                   std::function<void()> onConfirm)
    : QObject(host), host_(host), content_(std::move(content)), onConfirm_(std::move(onConfirm)) {}

AppConfirmDialog::~AppConfirmDialog() {
    // The sheet's parent is the host's window, not this object, so it would otherwise outlive its
    // presenter.
    if (sheet_) {
        sheet_->deleteLater();
    }
}

void AppConfirmDialog::setPresented(bool presented) {
    // Stops re-entry as well as repeats: closing the sheet rejects the dialog, whose signal leads
    // through cancel back here. The flag is already false by then, so the change is announced
    // once.
    if (presented_ == presented) {
        return;
    }
    presented_ = presented;
    if (presented) {
        sheet_ = new QDialog(host_->window());
        sheet_->setWindowModality(Qt::WindowModal);
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(sheet_);
        layout->setContentsMargins(0, 0, 0, 0);
        // The card copies the content, so a later setContent shows only at the next presentation.
        layout->addWidget(new ConfirmDialog(
            content_, [this] { confirm(); }, [this] { cancel(); }, sheet_));
        layout->setSizeConstraint(QLayout::SetFixedSize);
        // Escape reaches the card's shortcut; a rejection by other means (closing the window)
        // is a cancel too.
        connect(sheet_, &QDialog::rejected, this, [this] { cancel(); });
        // Returns at once instead of waiting for an answer, which arrives later through confirm or
        // cancel.
        sheet_->open();
    } else if (sheet_) {
        QDialog* sheet = sheet_;
        // Let go of before closing, so sheet() is already null while the close sets off its
        // signals; WA_DeleteOnClose then frees the window.
        sheet_ = nullptr;
        sheet->close();
    }
    emit presentedChanged(presented_);
}

void AppConfirmDialog::confirm() {
    // The flag is cleared first, so an onConfirm_ that presents again gets a new sheet instead of
    // stopping at the guard.
    setPresented(false);
    if (onConfirm_) {
        onConfirm_();
    }
}

void AppConfirmDialog::cancel() {
    setPresented(false);
}

}  // namespace tovra::ui
