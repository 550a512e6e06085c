/*
 * Builds one settings row from left to right in the constructor: icon circle, texts, optional
 * action button, value, switch and chevron column. A user's flip of the switch recolours the value
 * and is passed on through toggled, while a click on the chevron only calls onDetail. The setters
 * then push the caller's state back into the child widgets. The note and the chevron exist only
 * when the constructor was given them, so the methods that use those pointers test them for null
 * first.
 */
#include "app/ui/controls/SwitchRow.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/controls/AppSwitch.h"
#include "app/ui/controls/IconCircle.h"
#include "app/ui/settings/SettingsButton.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

constexpr int kSwitchRowChevronSide = 32;

// The disclosure chevron: a 32 × 32 plain button whose symbol turns a quarter when expanded.
class Chevron : public QAbstractButton {
  public:
    Chevron(bool expanded, QWidget* parent) : QAbstractButton(parent), expanded_(expanded) {
        setFixedSize(kSwitchRowChevronSide, kSwitchRowChevronSide);
        setCursor(Qt::PointingHandCursor);
    }
    // Turns the symbol at the next paint, in one step and without animation.
    void setExpanded(bool expanded) {
        expanded_ = expanded;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Moves the origin to the middle of the 32-point square, so the rotation turns the symbol
        // in place and its rectangle can be centred on 0, 0.
        painter.translate(16, 16);
        painter.rotate(expanded_ ? 90 : 0);
        const qreal side = AppSymbols::sideForPointSize(13);
        AppSymbols::paint(painter, QRectF(-side / 2, -side / 2, side, side), "chevron.right"_sym,
                          AppPalette::textTertiary.resolve(this));
    }

  private:
    bool expanded_;
};

}  // namespace

SwitchRow::SwitchRow(const QString& title, const std::optional<QString>& note, const QString& value,
                     const QString& systemImage, ColorPair tint, bool isOn,
                     const QString& switchLabel, bool enabled, std::optional<Action> action,
                     const std::optional<QString>& detailLabel, bool expanded,
                     std::function<void()> onDetail, QWidget* parent)
    : QWidget(parent), expanded_(expanded) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(14);
    setMinimumHeight(64);

    row->addWidget(new IconCircle(systemImage, tint, 36, this));

    // The title and its note stay together, centred in the row however tall it grows.
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addStretch(1);
    texts->addWidget(new AppLabel(title, AppFont::system(14, FontWeight::semibold),
                                  AppPalette::textPrimary, this));
    if (note) {
        note_ = new AppLabel(*note, AppFont::caption(), AppPalette::textTertiary, this);
        note_->setElide(Qt::ElideRight);
        texts->addWidget(note_);
    }
    texts->addStretch(1);
    // The stretch of 1 gives the texts the spare width, which pushes the remaining controls to the
    // right edge.
    row->addLayout(texts, 1);

    if (action) {
        auto* button =
            new SettingsButton(action->title, action->systemImage, false, action->perform, this);
        button->setToolTip(action->help);
        row->addWidget(button);
    }

    value_ =
        new AppLabel(value, AppFont::system(14, FontWeight::bold), AppPalette::textPrimary, this);
    value_->setTabularDigits(true);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Right alignment within at least 72 points keeps the digits of short values ending at the
    // same place; longer text can still widen the label.
    value_->setMinimumWidth(72);
    row->addWidget(value_);

    switch_ = new AppSwitch(switchLabel, isOn, this);
    switch_->setEnabled(enabled);
    if (!enabled) {
        auto* dim = new QGraphicsOpacityEffect(switch_);
        dim->setOpacity(0.45);
        switch_->setGraphicsEffect(dim);
    }
    // The value's colour is refreshed before the signal goes out, so a listener already finds the
    // row consistent.
    connect(switch_, &AppSwitch::toggled, this, [this](bool on) {
        refreshValueColor();
        emit toggled(on);
    });
    row->addWidget(switch_);

    if (onDetail) {
        auto* chevron = new Chevron(expanded, this);
        chevron->setAccessibleName(detailLabel.value_or(title));
        // The click does not turn the chevron. It stays as it is until the caller answers with
        // setExpanded.
        connect(chevron, &QAbstractButton::clicked, this, [onDetail] { onDetail(); });
        row->addWidget(chevron);
        chevronButton_ = chevron;
    } else {
        // The chevron's column stays, so this row's switch lines up with its neighbours' (a
        // spacer gets no layout spacing of its own).
        row->addSpacing(row->spacing() + kSwitchRowChevronSide);
    }
    refreshValueColor();
}

void SwitchRow::setValue(const QString& value) {
    value_->setText(value);
    // The new text may need another width, so the layout is asked to measure the label again.
    value_->updateGeometry();
}

void SwitchRow::setNote(const QString& note) {
    if (note_ != nullptr)
        note_->setText(note);
}

QString SwitchRow::note() const {
    return note_ != nullptr ? note_->text() : QString();
}

void SwitchRow::setExpanded(bool expanded) {
    expanded_ = expanded;
    if (chevronButton_ != nullptr) {
        // The cast holds because the constructor stores nothing but a Chevron in this pointer.
        static_cast<Chevron*>(chevronButton_)->setExpanded(expanded);
    }
}

// Refreshes the colour itself, so the result does not depend on the switch reporting a change made
// from code.
void SwitchRow::setOn(bool on) {
    switch_->setOn(on);
    refreshValueColor();
}

// Reads the state from the switch, which holds the only copy of it: primary text when on, tertiary
// when off.
void SwitchRow::refreshValueColor() {
    value_->setColor(switch_->isOn() ? AppPalette::textPrimary : AppPalette::textTertiary);
}

}  // namespace tovra::ui
