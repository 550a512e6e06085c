/*
 * Builds the two centred stage layouts, one for before a run and one for after it. IntroState
 * stacks its symbol, texts and extra row between two stretches. DoneSummary is made through
 * valueForm or headlineForm, which choose the result line: a ValueLine that shrinks by
 * valueLineScale, or a wrapping label. Its badge, result, detail and content go into a scroll
 * view, while the action buttons sit below that view in the outer layout.
 */
#include "app/ui/feedback/StageStates.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

#include "app/ui/data/CountRow.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/CappedWidth.h"
#include "app/ui/layout/SymbolDisc.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

// Room around the scrolling content for its shadows.
constexpr int kShadowRoom = 16;
// Room above the badge, where the pane has it.
constexpr int kTopRoom = 48;

// The spacing is absolute, in pixels, so a negative value pulls the letters together by the same
// amount at any font size.
QFont tracked(QFont font, qreal tracking) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// The value and its unit word on one line, shrunk together (to half at most) to fit.
class ValueLine : public QWidget {
  public:
    ValueLine(const QString& value, const std::optional<QString>& word, QWidget* parent)
        : QWidget(parent), value_(value), word_(word) {
        // Ignored lets the layout make the line narrower than its text, which is what gives
        // paintEvent a reason to shrink it. The height is fixed at the full-size font, so the rows
        // below don't move when the scale changes.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(qCeil(QFontMetricsF(font(1)).height()));
        // The text is only painted, so assistive tools need it as an accessible name.
        setAccessibleName(word ? value + QLatin1Char(' ') + *word : value);
    }
    QSize sizeHint() const override { return {qCeil(natural(1)), height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        // The scale is worked out from the current width at each paint, so a resize needs no extra
        // bookkeeping.
        const qreal scale = valueLineScale(natural(1), width());
        const QFont f = font(scale);
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(f);
        const QFontMetricsF metrics(f);
        const qreal total = natural(scale);
        // Text still too wide at half scale starts at the left edge instead of at a negative x.
        qreal x = qMax<qreal>(0, (width() - total) / 2);
        // Centres the span from ascent to descent: with height 60, ascent 30 and descent 10 the
        // baseline is at 40 and the text fills 10 to 50.
        const qreal baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
        // Eliding matters only once the scale has stopped at one half. The value may take the
        // whole width first, and the unit word gets what is left after the gap.
        const QString value = metrics.elidedText(value_, Qt::ElideRight, width());
        painter.setPen(AppPalette::textPrimary.resolve(this));
        painter.drawText(QPointF(x, baseline), value);
        if (word_) {
            x += metrics.horizontalAdvance(value) + 12 * scale;
            painter.setPen(AppPalette::textTertiary.resolve(this));
            painter.drawText(QPointF(x, baseline), metrics.elidedText(*word_, Qt::ElideRight,
                                                                      qMax<qreal>(0, width() - x)));
        }
    }

  private:
    QFont font(qreal scale) const {
        QFont f = tracked(AppFont::display(), -2);
        // Rounded to whole pixels and kept at 1 or more, since Qt rejects a pixel size of zero.
        f.setPixelSize(qMax(1, qRound(AppFont::spec(AppFont::Token::display).size * scale)));
        return f;
    }
    // Width of value, gap and word at the given scale. It is measured with the scaled font rather
    // than multiplied, because the letter spacing does not scale and the pixel size is rounded.
    // The 12 pixel gap must match the one in paintEvent, or the line is no longer centred.
    qreal natural(qreal scale) const {
        const QFontMetricsF metrics(font(scale));
        qreal w = metrics.horizontalAdvance(value_);
        if (word_) {
            w += 12 * scale + metrics.horizontalAdvance(*word_);
        }
        return w;
    }

    QString value_;
    std::optional<QString> word_;
};

AppLabel* centredStageLabel(AppLabel* label) {
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

}  // namespace

IntroState::IntroState(const QString& systemImage, const QString& title,
                       const std::optional<QString>& message, QWidget* extra, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    // The stretches above and below share the free height equally, so this bottom margin puts the
    // group 40 pixels above the true centre.
    column->setContentsMargins(0, 0, 0, 80);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(
        new SymbolDisc(systemImage, 96, 42, AppPalette::textSecondary, Surface::glassy(0), this), 0,
        Qt::AlignHCenter);
    column->addWidget(centredStageLabel(
        new AppLabel(title, tracked(AppFont::heroTitle(), -0.6), AppPalette::textPrimary, this)));
    if (message) {
        auto* paragraph = centredStageLabel(
            new AppLabel(*message, AppFont::lead(), AppPalette::textSecondary, this));
        column->addWidget(new CappedWidth(paragraph, 480, true, this));
    }
    if (extra != nullptr) {
        column->addSpacing(4);
        column->addWidget(extra, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

// A width of 600 in 400 gives about 0.67; in 200 it would need 0.33 and gets 0.5, leaving the
// caller to elide. A natural width of zero or less returns 1, which also avoids dividing by zero.
qreal valueLineScale(qreal natural, qreal available) {
    if (natural <= 0 || natural <= available) {
        return 1;
    }
    return qMax<qreal>(0.5, available / natural);
}

DoneSummary* DoneSummary::valueForm(const QString& value, const std::optional<QString>& word,
                                    const std::optional<QString>& detail, QWidget* content,
                                    const QList<QWidget*>& actions, QWidget* parent) {
    return new DoneSummary(Form::value, value, word, detail, content, actions, parent);
}

DoneSummary* DoneSummary::headlineForm(const QString& headline,
                                       const std::optional<QString>& detail, QWidget* content,
                                       const QList<QWidget*>& actions, QWidget* parent,
                                       bool checked) {
    return new DoneSummary(Form::headline, headline, std::nullopt, detail, content, actions, parent,
                           checked);
}

DoneSummary::DoneSummary(Form form, const QString& value, const std::optional<QString>& word,
                         const std::optional<QString>& detail, QWidget* content,
                         const QList<QWidget*>& actions, QWidget* parent, bool checked)
    : QWidget(parent), form_(form) {
    // Made without a parent because the scroll view below receives it.
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, kTopRoom, 0, 0);
    column->setSpacing(28);
    if (checked) {
        badge_ = new CheckBadge(AppPalette::accentConfirm, 64, body);
        column->addWidget(badge_, 0, Qt::AlignHCenter);
    }

    auto* result = new QVBoxLayout();
    result->setSpacing(10);
    if (form == Form::headline) {
        auto* headline = centredStageLabel(
            new AppLabel(value, tracked(AppFont::headline(), -1.5), AppPalette::textPrimary, body));
        resultLine_ = headline;
        result->addWidget(new CappedWidth(headline, 640, true, body));
    } else {
        resultLine_ = new ValueLine(value, word, body);
        result->addWidget(resultLine_);
    }
    if (detail) {
        result->addWidget(centredStageLabel(
            new AppLabel(*detail, AppFont::lead(), AppPalette::textSecondary, body)));
    }
    column->addLayout(result);
    if (content != nullptr) {
        column->addWidget(new CappedWidth(content, 560, true, body));
    }

    // The actions stay out of the scrolling part, right under the content: when the pane is
    // too short for it all, the content scrolls and the way out stays in sight.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 24);
    // The scroll view already has kShadowRoom of space around its content, so 12 of spacing plus
    // that 16 makes the same 28 gap as between the parts of the column.
    outer->setSpacing(28 - kShadowRoom);
    scroll_ = new AppScrollView(kShadowRoom, body, this);
    scroll_->widget()->setAutoFillBackground(false);  // the stage shows through
    scroll_->setFitsContent();
    scroll_->setShowsMore();
    outer->addWidget(scroll_);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    for (QWidget* action : actions) {
        // The row has no parent widget yet; the actions become children of this summary when
        // addLayout puts the row into the outer layout.
        buttons->addWidget(action);
    }
    buttons->addStretch(1);
    outer->addLayout(buttons);
    // Takes the height left over when the content is short, so the buttons stay right under it
    // instead of at the bottom of the pane.
    outer->addStretch(1);
}

}  // namespace tovra::ui
