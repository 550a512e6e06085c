/*
 * Lays out a title, an optional second line and a switch in one row. The row keeps no state of its
 * own: the switch holds the value, and its signal is passed on as the row's.
 */
#include "app/ui/controls/AppToggle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/controls/AppSwitch.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {

AppToggle::AppToggle(const QString& title, const std::optional<QString>& subtitle, bool isOn,
                     QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(new AppLabel(title, AppFont::body(), AppPalette::textPrimary, this));
    if (subtitle) {
        texts->addWidget(
            new AppLabel(*subtitle, AppFont::caption(), AppPalette::textSecondary, this));
    }
    row->addLayout(texts, 1);
    // The title is also the switch's accessible name, which ties the control to its row for a
    // screen reader.
    switch_ = new AppSwitch(title, isOn, this);
    switch_->setOnTint(AppPalette::accentConfirm);
    switch_->setSlide(AppMotion::control());
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    connect(switch_, &AppSwitch::toggled, this, &AppToggle::toggled);
}

bool AppToggle::isOn() const {
    return switch_->isOn();
}

// A change made here emits toggled just as a click does; setting the value it already has emits
// nothing.
void AppToggle::setOn(bool on) {
    switch_->setOn(on);
}

}  // namespace tovra::ui
