/*
 * Plays a timed title screen: the animated mark at once, the name, tagline and colour band after a
 * delay, then the end. The constructor builds everything with the texts hidden, and the first show
 * starts two single-shot timers, one to reveal the texts and one to end the screen. The ending
 * timer, a mouse press and a key press all lead to end(), which lets only the first of them
 * through to the callback.
 */
#include "app/kit/shell/onboarding/IntroScreen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/kit/brand/TovraIntro.h"
#include "app/kit/shared/L.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/material/AppFocusRing.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {
namespace {

class BandCapsules : public QWidget {
  public:
    explicit BandCapsules(QWidget* parent) : QWidget(parent) {
        // Four capsules of 28 with three gaps of 6 make 130 by 4. The same sizes are used in
        // paintEvent(), and the 4 is the length of IntroScreen::band, so they have to change
        // together.
        setFixedSize(4 * 28 + 3 * 6, 4);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        qreal x = 0;
        for (const ui::ColorPair& color : IntroScreen::band) {
            p.setBrush(color.resolve(this));
            p.drawRoundedRect(QRectF(x, 0, 28, 4), 2, 2);
            x += 28 + 6;
        }
    }
};

}  // namespace

IntroScreen::IntroScreen(std::function<void()> done, QWidget* parent)
    : QWidget(parent),
      done_(std::move(done)),
      reveal_(new QTimer(this)),
      ending_(new QTimer(this)) {
    setFocusPolicy(Qt::StrongFocus);
    ui::AppFocusRing::setDrawsOwnFocus(this, true);  // focusable for its keys, but no ring
    setAccessibleName(L::text("onboarding.intro.tagline"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    auto* mark = new TovraIntro(true, false, this);
    mark->setFixedSize(300, 300);
    // The mark is left out of mouse delivery, so a press on it reaches the screen's own
    // mousePressEvent(). The text block is treated alike.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(mark, 0, Qt::AlignHCenter);

    texts_ = new ui::StaleFadeIn(8, this, ui::AppMotion::Curve::emphasized());
    auto* group = new QVBoxLayout(texts_->content());
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);
    // The product name is the program's own; the tagline comes from the kit's tables.
    auto* name =
        new ui::AppLabel(QStringLiteral("Tovra"), ui::AppFont::system(40, ui::FontWeight::semibold),
                         ui::AppPalette::textPrimary, texts_->content());
    name->setAlignment(Qt::AlignHCenter);
    auto* tagline = new ui::AppLabel(L::text("onboarding.intro.tagline"), ui::AppFont::system(15),
                                     ui::AppPalette::textSecondary, texts_->content());
    tagline->setAlignment(Qt::AlignHCenter);
    group->addWidget(name, 0, Qt::AlignHCenter);
    group->addSpacing(10);
    group->addWidget(tagline, 0, Qt::AlignHCenter);
    group->addSpacing(22);
    group->addWidget(new BandCapsules(texts_->content()), 0, Qt::AlignHCenter);
    texts_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hidden explicitly, so showing the screen does not bring the texts along with it.
    texts_->hide();
    column->addWidget(texts_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    reveal_->setSingleShot(true);
    connect(reveal_, &QTimer::timeout, this, [this] { texts_->show(); });
    ending_->setSingleShot(true);
    connect(ending_, &QTimer::timeout, this, [this] { end(); });
}

bool IntroScreen::textsShown() const {
    return texts_->isVisible();
}

void IntroScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    // A later show takes the focus again but does not restart the timers.
    if (started_) {
        return;
    }
    started_ = true;
    const bool reduce = ui::AppAppearance::reduceMotion();
    if (ui::AppEnvironment::staticRendering(this)) {
        texts_->show();  // a still frame shows everything and ends nothing by itself
        return;
    }
    // With motion the texts come at 1300 ms and the end at 3740 ms, which leaves them 2440 ms.
    // With reduced motion they come at once and stay 1200 ms.
    reveal_->start(textDelayMs(reduce));
    ending_->start(lengthMs(reduce));
}

void IntroScreen::mousePressEvent(QMouseEvent* event) {
    event->accept();
    end();
}

void IntroScreen::keyPressEvent(QKeyEvent* event) {
    event->accept();  // consumed: the key goes no further
    end();
}

void IntroScreen::end() {
    if (ended_) {
        return;
    }
    // Set before the callback runs, so a path that leads back here returns at once. Both timers
    // are stopped first too: in OnboardingView the callback ends in a rebuild that hides this
    // screen.
    ended_ = true;
    reveal_->stop();
    ending_->stop();
    if (done_) {
        done_();
    }
}

}  // namespace tovra::kit
