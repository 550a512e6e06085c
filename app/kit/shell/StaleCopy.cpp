/*
 * Puts the age of a result into words and keeps a banner with those words above the results.
 * Seconds go into ago(), which picks the largest fitting unit, and counted() picks the singular or
 * plural text. The stack asks its age callback afresh at each rebuild and swaps the banner only
 * when the title comes out different. The timer behind those rebuilds runs between the show and
 * hide events, and showing rebuilds at once, so a window that comes back starts with a fresh
 * phrase.
 */
#include "app/kit/shell/StaleCopy.h"

#include <QDateTime>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit {

using ui::operator""_sym;

namespace StaleCopy {

namespace {
// The singular text is looked up without a number: 1 day reads "ago.days.one", while 3 days fills
// "ago.days.other" with 3.
QString counted(const char* unit, qint64 n) {
    const QString base = QStringLiteral("ago.") + QLatin1String(unit);
    return n == 1 ? L::text(base + QStringLiteral(".one"))
                  : L::format(base + QStringLiteral(".other"), n);
}
}  // namespace

QString ago(double seconds) {
    // Whole minutes, and never fewer than one: a result made seconds ago reads as a minute old.
    // Not-a-number and negative ages (a clock set back) read as that shortest age too.
    const qint64 minutes =
        std::isfinite(seconds) && seconds >= 60 ? static_cast<qint64>(std::floor(seconds / 60)) : 1;
    // Integer division drops the rest at each step: 7,200 seconds are 120 minutes, 2 hours and 0
    // days, so the phrase says 2 hours.
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    // Tested from the largest unit down, each test relying on the failed ones above it: 364 days
    // give 12 months, 29 days give 4 weeks.
    if (days >= 365) {
        return counted("years", days / 365);
    }
    if (days >= 30) {
        return counted("months", days / 30);
    }
    if (days >= 7) {
        return counted("weeks", days / 7);
    }
    if (days >= 1) {
        return counted("days", days);
    }
    if (hours >= 1) {
        return counted("hours", hours);
    }
    return counted("minutes", minutes);
}

QString subtitle(const QString& text, std::optional<double> age) {
    if (!age) {
        return text;
    }
    return L::format(QStringLiteral("stale.subtitle"), text, ago(*age));
}

std::optional<double> ageOf(const std::optional<QDateTime>& madeAt, const Clock& clock) {
    if (!madeAt || !madeAt->isValid()) {
        return std::nullopt;
    }
    // The difference is signed, so a time later than the clock gives a negative age, which ago()
    // words as one minute.
    return static_cast<double>(madeAt->msecsTo(clock.now())) / 1000.0;
}

}  // namespace StaleCopy

StaleResultsStack::StaleResultsStack(std::function<std::optional<double>()> age,
                                     const std::optional<QString>& message,
                                     const QString& actionTitle, std::function<void()> action,
                                     QWidget* content, QWidget* parent)
    : QWidget(parent),
      age_(std::move(age)),
      message_(message),
      actionTitle_(actionTitle),
      action_(std::move(action)),
      timer_(new QTimer(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    rebuildBanner();
    column->addWidget(content, 1);
    ui::setStale(content, true);

    auto* rescan = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(rescan, &QShortcut::activated, this, [this] {
        if (action_) {
            action_();
        }
    });
    // Only while shown: an idle window runs no timer.
    timer_->setInterval(kRedrawMs);
    connect(timer_, &QTimer::timeout, this, [this] { rebuildBanner(); });
}

QString StaleResultsStack::bannerTitle() const {
    return title_;
}

void StaleResultsStack::rebuildBanner() {
    const QString title =
        L::format(QStringLiteral("stale.title"),
                  StaleCopy::ago(age_ ? age_().value_or(kMissingAge) : kMissingAge));
    // The phrase changes at most once a minute, so many ticks end here and leave the banner and
    // its button untouched.
    if (banner_ != nullptr && title == title_) {
        return;
    }
    title_ = title;
    auto* next = new ui::StaleResultsBanner(title_, message_, actionTitle_, "clock"_sym, action_);
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (banner_ != nullptr) {
        // The new banner takes the old one's place in the column, which keeps it above the
        // results.
        delete column->replaceWidget(banner_, next);  // the old item is ours to free
        delete banner_;
    } else {
        column->insertWidget(0, next);
    }
    banner_ = next;
}

void StaleResultsStack::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuildBanner();
    timer_->start();
}

void StaleResultsStack::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

}  // namespace tovra::kit
