/*
 * Lays out a title column beside a row of actions and keeps the two aligned as their contents
 * change. Centred rows leave the work to the layout; for baseline rows, align() measures both
 * sides and pushes the one with the higher baseline down through its top margin. It runs after
 * construction, after a subtitle changes and on layout or show events, so the margins follow the
 * current fonts and sizes.
 */
#include "app/ui/layout/TitleRow.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {

// Only the side whose baseline is higher moves down. Baselines of 30 and 20 give the actions a top
// of 10; 20 and 30 give the text 10 instead.
TitleRowOffsets baselineOffsets(qreal titleBaseline, qreal actionsBaseline) {
    const qreal shift = titleBaseline - actionsBaseline;
    return shift >= 0 ? TitleRowOffsets{0, shift} : TitleRowOffsets{-shift, 0};
}

TitleRow::TitleRow(const QString& title, const QFont& titleFont,
                   const std::optional<QString>& subtitle, const QList<QWidget*>& actions,
                   Alignment alignment, QWidget* parent)
    : QWidget(parent), alignment_(alignment) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    textColumn_ = new QWidget(this);
    text_ = new QVBoxLayout(textColumn_);
    text_->setContentsMargins(0, 0, 0, 0);
    text_->setSpacing(2);
    title_ = new AppLabel(title, titleFont, AppPalette::textPrimary, textColumn_);
    title_->setAccessibleDescription(QStringLiteral("heading"));
    text_->addWidget(title_);
    // Runs while actions_ is still null, so the align() inside it returns early; the constructor
    // calls it again at the end.
    setSubtitle(subtitle, false);

    actions_ = new QWidget(this);
    auto* actionRow = new QHBoxLayout(actions_);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    for (QWidget* action : actions) {
        actionRow->addWidget(action, 0, Qt::AlignVCenter);
    }
    actions_->setVisible(!actions.isEmpty());

    // Baseline rows start both sides at the top, so the margins set by align() alone decide their
    // offset.
    const Qt::Alignment side = alignment == Alignment::centre ? Qt::AlignVCenter : Qt::AlignTop;
    row->addWidget(textColumn_, 1, side);
    row->addWidget(actions_, 0, side);
    align();
}

void TitleRow::setSubtitle(const std::optional<QString>& subtitle, bool animated) {
    // The same text returns before anything is touched, so a fade already running carries on.
    if (subtitle_ != nullptr && subtitle && subtitle_->text() == *subtitle) {
        return;
    }
    // A line that changes often (a running count) keeps its label and repaints only its text.
    if (subtitle_ != nullptr && subtitle && !animated) {
        subtitle_->setText(*subtitle);
        align();
        return;
    }
    // Deleting the label at once also takes it out of the column and ends its fade, since the
    // effect belongs to the label and the animation to the effect.
    delete subtitle_;
    subtitle_ = nullptr;
    if (subtitle) {
        subtitle_ =
            new AppLabel(*subtitle, AppFont::caption(), AppPalette::textSecondary, textColumn_);
        text_->addWidget(subtitle_);
        if (animated && !AppEnvironment::staticRendering(this)) {
            auto* effect = new QGraphicsOpacityEffect(subtitle_);
            effect->setOpacity(0);
            subtitle_->setGraphicsEffect(effect);
            auto* fade = new QPropertyAnimation(effect, "opacity", effect);
            AppMotion::animation(AppMotion::Moment::screenSwitch, AppAppearance::reduceMotion())
                .applyTo(fade);
            // No start value is set here, so the fade begins at the effect's current opacity, the
            // 0 set above.
            fade->setEndValue(1.0);
            AppLabel* line = subtitle_;
            connect(fade, &QPropertyAnimation::finished, line,
                    [line] { line->setGraphicsEffect(nullptr); });
            fade->start();
        }
    }
    align();
}

bool TitleRow::event(QEvent* event) {
    // A child's new size hint arrives as a layout request and can move a baseline, so the margins
    // are worked out again before the base class handles the event.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
        align();
    }
    return QWidget::event(event);
}

void TitleRow::align() {
    if (alignment_ != Alignment::firstBaseline || actions_ == nullptr) {
        return;
    }
    // A kit button centres its one line of text, so its baseline lies half a cap height below
    // its middle.
    const qreal titleBaseline = QFontMetricsF(title_->font()).ascent();
    const qreal actionsHeight = actions_->sizeHint().height();
    const qreal actionsBaseline =
        actionsHeight / 2 + QFontMetricsF(AppFont::body()).capHeight() / 2;
    // Hidden actions count as baseline 0, which keeps the text at the top. Visibility is asked
    // relative to this row, so the answer also holds before the window is shown.
    const TitleRowOffsets offsets =
        baselineOffsets(titleBaseline, actions_->isVisibleTo(this) ? actionsBaseline : 0);
    textColumn_->setContentsMargins(0, qRound(offsets.textTop), 0, 0);
    actions_->setContentsMargins(0, qRound(offsets.actionsTop), 0, 0);
}

}  // namespace tovra::ui
