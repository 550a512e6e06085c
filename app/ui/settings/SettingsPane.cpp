/*
 * Builds a scrolling settings page out of nested pieces: rows go into a section's glass card,
 * sections go into the page's column, and the column sits in a width cap inside a scroll view.
 * Callers create the inner pieces first and pass them outwards, and each layout takes its widgets
 * over as children. Rows share one layout routine, and the section decides afterwards which of
 * them draw a separator. The switch row also ties its control to a binding: user changes are
 * written through it, while outside changes show up after a refresh.
 */
#include "app/ui/settings/SettingsPane.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/controls/AppSwitch.h"
#include "app/ui/controls/IconCircle.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/CappedWidth.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

constexpr qreal kSettingsPaneCardRadius = 16;

// The section's card: glass behind rows that lie edge to edge. Rows draw only their
// separators, which stay clear of the rounded corners.
class SectionCard : public QWidget {
  public:
    explicit SectionCard(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        AppGlass::paint(painter,
                        AppShape::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                              kSettingsPaneCardRadius),
                        {}, this);
    }
};

}  // namespace

SettingsRow::SettingsRow(const QString& title, const std::optional<QString>& subtitle,
                         const std::optional<QString>& systemImage, ColorPair tint,
                         QWidget* accessory, QWidget* parent)
    : QWidget(parent) {
    // An absent symbol gives a null leading view, so the row has no icon column and its text
    // starts at the left margin.
    build(title, subtitle, systemImage ? new IconCircle(*systemImage, tint, 30) : nullptr,
          accessory);
}

SettingsRow::SettingsRow(const QString& title, const std::optional<QString>& subtitle,
                         QWidget* leading, QWidget* accessory, QWidget* parent)
    : QWidget(parent) {
    if (leading != nullptr) {
        leading->setFixedSize(30, 30);
    }
    build(title, subtitle, leading, accessory);
}

// Installs the row's layout, so it must run exactly once per row, from the constructor. Leading
// view and accessory may be null; otherwise the row adopts them here, which lets a subclass pass a
// parentless accessory to the base constructor and look it up as a child later.
void SettingsRow::build(const QString& title, const std::optional<QString>& subtitle,
                        QWidget* leading, QWidget* accessory) {
    hasLeading_ = leading != nullptr;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 11, 12, 11);
    row->setSpacing(12);
    if (leading != nullptr) {
        leading->setParent(this);
        row->addWidget(leading, 0, Qt::AlignVCenter);
    }
    auto* texts = new QWidget(this);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new AppLabel(title, AppFont::system(13, FontWeight::semibold),
                                   AppPalette::textPrimary, texts));
    if (subtitle) {
        column->addWidget(
            new AppLabel(*subtitle, AppFont::caption(), AppPalette::textSecondary, texts));
    }
    // Title and subtitle are joined into one name for their shared container, so the pair can be
    // announced together.
    texts->setAccessibleName(subtitle ? title + QStringLiteral(", ") + *subtitle : title);
    // The texts alone stretch, which pushes the accessory to the right edge.
    row->addWidget(texts, 1, Qt::AlignVCenter);
    if (accessory != nullptr) {
        accessory->setParent(this);
        row->addWidget(accessory, 0, Qt::AlignVCenter);
    }
    setMinimumHeight(50);
}

void SettingsRow::setSeparatorVisible(bool visible) {
    separator_ = visible;
    update();
}

void SettingsRow::paintEvent(QPaintEvent*) {
    if (!separator_) {
        return;
    }
    // With a leading view the inset is margin 12 + icon 30 + spacing 12 = 54, so in a row 400 wide
    // the line covers x 54 to 400. It has to follow the margins and spacing set in build().
    const qreal inset = separatorInset(hasLeading_);
    QPainter(this).fillRect(QRectF(inset, height() - 1, width() - inset, 1),
                            AppPalette::strokeHairline.resolve(this));
}

// The order of initialisation matters here. The base class comes first, so isOn.get() reads the
// start value before the binding is moved into isOn_. By then build() has made the switch a child
// of this row, so findChild can return it for switch_.
SettingsToggleRow::SettingsToggleRow(const QString& title, const std::optional<QString>& subtitle,
                                     const std::optional<QString>& systemImage, ColorPair tint,
                                     ValueBinding<bool> isOn, QWidget* parent)
    : SettingsRow(title, subtitle, systemImage, tint, new AppSwitch(title, isOn.get()), parent),
      isOn_(std::move(isOn)),
      switch_(findChild<AppSwitch*>()) {
    connect(switch_, &AppSwitch::toggled, this, [this](bool on) { isOn_.set(on); });
}

// Brings the switch back in line with the binding; nothing here watches the binding, so an outside
// change stays unseen until this is called.
void SettingsToggleRow::refresh() {
    switch_->setOn(isOn_.get());
}

namespace {
AppLabel* valueLabel(const QString& value) {
    auto* label = new AppLabel(value, AppFont::body(), AppPalette::textSecondary);
    label->setTabularDigits(false);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Lets the value be selected with mouse or keyboard but not edited.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}
}  // namespace

SettingsValueRow::SettingsValueRow(const QString& title, const QString& value,
                                   const std::optional<QString>& subtitle,
                                   const std::optional<QString>& systemImage, ColorPair tint,
                                   QWidget* parent)
    : SettingsRow(title, subtitle, systemImage, tint, valueLabel(value), parent) {}

SettingsSection::SettingsSection(const std::optional<QString>& title,
                                 const std::optional<QString>& footer, const QList<QWidget*>& rows,
                                 QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (title) {
        auto* label = new PanelLabel(*title, std::nullopt, this);
        label->setContentsMargins(4, 0, 0, 0);
        column->addWidget(label);
    }
    card_ = new SectionCard(this);
    auto* stack = new QVBoxLayout(card_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (int i = 0; i < rows.size(); ++i) {
        stack->addWidget(rows[i]);
        // The cast also matches the toggle and value rows, and yields null for other widgets,
        // which are placed in the card unchanged. Of three rows, indexes 0 and 1 get a line and
        // index 2 does not; a single row gets none. This overrides a visibility the caller set
        // before.
        if (auto* row = qobject_cast<SettingsRow*>(rows[i])) {
            row->setSeparatorVisible(separatorVisible(i, static_cast<int>(rows.size())));
        }
    }
    column->addWidget(card_);
    if (footer) {
        auto* note = new AppLabel(*footer, AppFont::caption(), AppPalette::textSecondary, this);
        note->setContentsMargins(4, 0, 4, 0);
        column->addWidget(note);
    }
}

SettingsPane::SettingsPane(const QString& title, const std::optional<QString>& subtitle,
                           const QList<QWidget*>& content, QWidget* parent)
    : QWidget(parent) {
    // Created without a parent, because it is handed to the width cap below, and that in turn to
    // the scroll view.
    column_ = new QWidget();
    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(32, 24, 32, 24);
    stack->setSpacing(24);
    auto* header = new QVBoxLayout();
    header->setSpacing(2);
    auto* heading =
        new AppLabel(title, AppFont::system(26, FontWeight::bold, AppFont::Design::rounded),
                     AppPalette::textPrimary, column_);
    heading->setAccessibleDescription(QStringLiteral("heading"));
    header->addWidget(heading);
    if (subtitle) {
        header->addWidget(
            new AppLabel(*subtitle, AppFont::caption(), AppPalette::textSecondary, column_));
    }
    stack->addLayout(header);
    for (QWidget* item : content) {
        stack->addWidget(item);
    }
    // 640 for the column plus its 32-point sides.
    auto* capped = new CappedWidth(column_, 640 + 64, true);
    scroll_ = new AppScrollView(16, capped, this);
    // Needs the finished scroll view, since it acts on the widget inside it. With the fill off,
    // the window's own background shows between the cards.
    scroll_->widget()->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);
}

}  // namespace tovra::ui
