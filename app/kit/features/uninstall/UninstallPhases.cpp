/*
 * Draws the two waiting pictures of the screen and keeps them in step with the store, which is
 * only read and must outlive the widgets. Each constructor lays out its widgets once and ends with
 * update(); after that the owner calls update() whenever the store changes. Icons are loaded again
 * only when the paths behind them change, while the texts are set on every call. The dots beside
 * the removal status run on their own animation, and each of its frames goes through applyDots().
 */
#include "app/kit/features/uninstall/UninstallPhases.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "app/kit/features/uninstall/AppIconView.h"
#include "app/kit/features/uninstall/UninstallScreenModel.h"
#include "app/kit/shared/L.h"
#include "app/ui/art/IconOrbit.h"
#include "app/ui/art/StepSegments.h"
#include "app/ui/art/TrashDrop.h"
#include "app/ui/charts/MetricCard.h"
#include "app/ui/feedback/ChaseDots.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/FittedLine.h"
#include "app/ui/typography/VisibleName.h"

namespace tovra::kit {

namespace {

using Store = UninstallStore;
namespace USM = UninstallScreen;
namespace P = ui::AppPalette;

QString phasesText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

}  // namespace

// ---- loading ---------------------------------------------------------------------------------

const QStringList& UninstallLoading::installedApps() {
    // The desktop entries of the user's own apps stand in before the list run names any.
    static const QStringList paths = [] {
        const QDir dir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       QStringLiteral("/applications"));
        QStringList names = dir.entryList(QDir::Files, QDir::Name);
        names = names.filter(QRegularExpression(QStringLiteral("\\.desktop$")));
        // QString compares by code unit, so capitals come before small letters; the 13 entries
        // kept below are the first in that order.
        std::sort(names.begin(), names.end());
        QStringList out;
        // mid() returns what there is when fewer than 13 names match, so a missing folder simply
        // gives an empty list.
        for (const QString& n : names.mid(0, 13))
            out << dir.filePath(n);
        return out;
    }();
    return paths;
}

UninstallLoading::UninstallLoading(const UninstallStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(24);
    v->addStretch();
    orbit_ = new ui::IconOrbit({}, true, this);
    // Drawn for 460 points, it gives way in a short window.
    orbit_->setMinimumSize(240, 240);
    orbit_->setMaximumSize(460, 460);
    orbit_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* centre = new QWidget;
    auto* cv = new QVBoxLayout(centre);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(2);
    // This stretch and the one after the word hold the count and its word in the middle of the
    // orbit.
    cv->addStretch();
    count_ = new ui::MetricValue(QStringLiteral("\u2026"), std::nullopt,
                                 ui::MetricValue::Size::large, centre);
    cv->addWidget(count_, 0, Qt::AlignHCenter);
    word_ = new ui::AppLabel(QString(), ui::AppFont::caption(), P::textSecondary, centre);
    word_->setAlignment(Qt::AlignHCenter);
    cv->addWidget(word_, 0, Qt::AlignHCenter);
    cv->addStretch();
    orbit_->setContent(centre);
    v->addWidget(orbit_, 0, Qt::AlignHCenter);
    auto* line = new ui::AppLabel(phasesText("uninstall.gathering"), ui::AppFont::screenTitle(),
                                  P::textPrimary, this);
    line->setAlignment(Qt::AlignCenter);
    line->setAccessibleName(line->text());
    v->addWidget(line);
    v->addStretch();
    // This is the class's own update(), which hides QWidget::update(): it reads the store again
    // and is not a plain repaint request.
    update();
}

// The orbit keeps turning while the list run reports: only its icons and the count change.
void UninstallLoading::update() {
    const QStringList& listed = store_.listedPaths();
    const QStringList shown = listed.isEmpty() ? installedApps() : listed.mid(0, 13);
    // Once 13 paths are known, later ones added behind them leave this slice equal, so the icons
    // are not loaded again. When both lists are empty at the start, the orbit keeps the empty set
    // it was built with.
    if (shown != shown_) {
        shown_ = shown;
        std::vector<QImage> icons;
        for (const QString& p : shown)
            icons.push_back(AppIconView::image(p));
        orbit_->setIcons(std::move(icons));
    }
    const qsizetype n = listed.size();
    // Zero means that no app has been reported yet, so an ellipsis stands for the number, followed
    // by the plural word.
    const QString count = n == 0 ? QStringLiteral("\u2026") : QString::number(n);
    count_->setText(count, true);
    word_->setText(phasesText(n == 1 ? "uninstall.appWord" : "uninstall.appsWord"));
    orbit_->setAccessibleName(count + u' ' + word_->text());
}

// ---- removing --------------------------------------------------------------------------------

QImage UninstallRemoving::placeholderIcon(bool dark) {
    QImage icon(AppIconView::kPixels, AppIconView::kPixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before the symbol is painted onto
    // it.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    ui::AppSymbols::paint(painter, QRectF(0, 0, icon.width(), icon.height()),
                          QStringLiteral("app.dashed"), P::textSecondary.resolve(dark));
    return icon;
}

UninstallRemoving::UninstallRemoving(const UninstallStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addStretch();
    // The slot stays empty here: the update() at the end puts the first picture in, and each later
    // picture takes the same place.
    dropSlot_ = new QVBoxLayout;
    dropSlot_->setContentsMargins(0, 0, 0, 0);
    v->addLayout(dropSlot_);
    v->addSpacing(32);
    counter_ = new ui::AppLabel(
        QString(), ui::AppFont::withWeight(ui::AppFont::caption(), ui::FontWeight::semibold),
        P::accentConfirmDeep, this);
    counter_->setAlignment(Qt::AlignCenter);
    v->addWidget(counter_);
    v->addSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addStretch(1);
    // The dots stand still: the step has not started moving anything yet. They fade in and out
    // with the phase while the room they take opens and closes, so the status moves over.
    dots_ = new QWidget(this);
    dots_->setFixedHeight(28);
    chase_ = new ui::ChaseLoader(28, ui::ChaseTint::monoColor(P::textSecondary), false, dots_);
    chase_->setFixedSize(28, 28);
    dotsFade_ = new QGraphicsOpacityEffect(dots_);
    dots_->setGraphicsEffect(dotsFade_);
    row->addWidget(dots_);
    dotsMotion_ = new QVariantAnimation(this);
    // Setting the start or end value of a stopped animation can itself emit valueChanged. The
    // state check keeps such a value from making the dots jump before the fade starts.
    connect(dotsMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (dotsMotion_->state() == QAbstractAnimation::Running)
            applyDots(v.toReal());
    });
    // Puts the dots exactly on the target when a fade runs to its end. A stop() partway does not
    // emit finished, so an interrupted fade stays where it was.
    connect(dotsMotion_, &QVariantAnimation::finished, this,
            [this] { applyDots(dotsMotion_->endValue().toReal()); });
    status_ = new ui::FittedLine(ui::AppFont::sizeNumber(), P::textPrimary, this);
    row->addWidget(status_);
    row->addStretch(1);
    v->addLayout(row);
    v->addSpacing(8);
    line_ = new ui::AppLabel(QString(), ui::AppFont::body(), P::textSecondary, this);
    line_->setAlignment(Qt::AlignCenter);
    v->addWidget(line_);
    v->addSpacing(32);
    const USM::StepFill fill = USM::stepFill(store_);
    steps_ = new ui::StepSegments(fill.total, fill.done, fill.current, this);
    steps_->setMinimumWidth(320);
    steps_->setMaximumWidth(480);
    v->addWidget(steps_, 0, Qt::AlignHCenter);
    v->addStretch();
    // This call comes last because it writes to the counter, dots, status, line and steps made
    // above.
    update();
}

// The bin throws the current app's icon while the engine removes it; it is drawn anew only when
// the removal moves on to another app, and the texts and steps follow every change.
void UninstallRemoving::update() {
    const auto path = USM::currentStepPath(store_);
    const bool live = store_.phase().kind == Store::Phase::removing;
    // At the start both paths can be empty and so compare equal; the null check is what gets the
    // first picture made.
    if (!drop_ || path != dropPath_) {
        dropPath_ = path;
        const QImage icon =
            path ? AppIconView::image(*path) : placeholderIcon(ui::AppAppearance::isDark(this));
        if (drop_) {
            dropSlot_->removeWidget(drop_);
            // deleteLater() frees the old picture only once control is back in the event loop, so
            // it is hidden now to keep the two from showing together.
            drop_->hide();
            drop_->deleteLater();
        }
        drop_ = new ui::TrashDrop(icon, live, this);
        drop_->setFixedSize(int(ui::TrashDrop::width), int(ui::TrashDrop::height));
        dropSlot_->addWidget(drop_, 0, Qt::AlignHCenter);
        drop_->show();
    }
    // The same picture stays when preparing turns into removing for one app, so its live state is
    // set on each call and not only at construction.
    drop_->setLive(live);
    counter_->setText(USM::counterText(store_));
    counter_->setAccessibleName(counter_->text());
    const bool preparing = store_.phase().kind == Store::Phase::preparing;
    const bool still = ui::AppEnvironment::staticRendering(this);
    const auto motion = ui::AppMotion::animation(ui::AppMotion::Moment::rowInsert,
                                                 ui::AppAppearance::reduceMotion());
    const qreal dotsTarget = preparing ? 1 : 0;
    // An empty dotsShown_ means that no state has been drawn yet. Later reports within the same
    // phase skip this block, so they do not restart a running fade.
    if (!dotsShown_ || *dotsShown_ != preparing) {
        const bool first = !dotsShown_;
        dotsShown_ = preparing;
        // Stopping leaves dotsProgress_ at the last drawn value, and the new fade starts from
        // there: if preparing ends when the dots are at 0.4, they go from 0.4 to 0 without a jump.
        dotsMotion_->stop();
        // The first state, static rendering and a widget that is not on screen go straight to the
        // target.
        if (first || still || !isVisible()) {
            applyDots(dotsTarget);
        } else {
            motion.applyTo(dotsMotion_);
            dotsMotion_->setStartValue(dotsProgress_);
            dotsMotion_->setEndValue(dotsTarget);
            dotsMotion_->start();
        }
    }
    // The status names the app: drawn with its line breaks and direction controls shown.
    const QString status = USM::removingStatus(store_);
    status_->setText(ui::visibleName(status), motion);
    status_->setAccessibleName(status);
    // There is no line without a current app or without its preview. The label is then emptied as
    // well as hidden, so its accessible name does not keep the previous app's text.
    const auto line = path ? USM::removingLine(store_, *path) : std::nullopt;
    line_->setText(line.value_or(QString()));
    line_->setAccessibleName(line_->text());
    line_->setVisible(line.has_value());
    const USM::StepFill fill = USM::stepFill(store_);
    steps_->setProgress(fill.total, fill.done, fill.current);
}

}  // namespace tovra::kit

namespace tovra::kit {

// The full room is the 28 wide dots plus a gap of 12. A progress of 0.5 gives a room of 20 and an
// opacity of 0.5; values outside 0 to 1 are clamped, so the room cannot go negative.
UninstallRemoving::DotsFrame UninstallRemoving::dotsFrameAt(qreal progress) {
    const qreal p = std::clamp<qreal>(progress, 0, 1);
    return {qRound(p * (28 + 12)), p};
}

// Width, opacity and visibility are set together here, for animated and immediate changes alike,
// so they cannot drift apart.
void UninstallRemoving::applyDots(qreal progress) {
    dotsProgress_ = progress;
    const DotsFrame f = dotsFrameAt(progress);
    dots_->setFixedWidth(f.room);
    dotsFade_->setOpacity(f.opacity);
    // Rounding can reach zero before the fade does: a progress of 0.01 gives 0.4, which becomes 0
    // and hides the dots.
    dots_->setVisible(f.room > 0);
}

}  // namespace tovra::kit
