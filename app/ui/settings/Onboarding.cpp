/*
 * Builds a page with art on one side, text on the other and a step bar below, and a check box
 * beside a sentence with links. A page is built once; setPage then either edits the texts in place
 * or, when the step differs, swaps the text column for a fresh one and starts the dots'
 * transition, while art and bar slots stay. The check box keeps no state of its own: a click
 * writes through the caller's binding, and refresh reads it back into the fill and the accessible
 * description.
 */
#include "app/ui/settings/Onboarding.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/data/AppStrings.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/layout/CappedWidth.h"
#include "app/ui/material/AppFocusRing.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

// The bottom bar: the two slots at the edges, the dots centred over them.
class StepBar : public QWidget {
  public:
    StepBar(QWidget* leading, QWidget* trailing, StepDots* dots, QWidget* parent)
        : QWidget(parent), dots_(dots) {
        setFixedHeight(88);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(28, 0, 28, 0);
        row->setSpacing(12);
        if (leading != nullptr) {
            row->addWidget(leading, 0, Qt::AlignVCenter);
        }
        // The fixed space stays when the stretch beside it shrinks to nothing, so the two slots
        // keep a gap in a narrow bar.
        row->addSpacing(16);
        row->addStretch(1);
        if (trailing != nullptr) {
            row->addWidget(trailing, 0, Qt::AlignVCenter);
        }
        // The dots stay out of the row layout and are placed by resizeEvent, so slots of unequal
        // width, or a missing one, cannot shift them from the centre.
        dots_->setParent(this);
        dots_->raise();
    }

  protected:
    void resizeEvent(QResizeEvent*) override {
        const QSize size = dots_->sizeHint();
        dots_->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2,
                           size.width(), size.height());
    }

  private:
    StepDots* dots_;
};

}  // namespace

// Steps count from zero. With step 1 of three dots, dot 0 is 18 wide in the confirm colour, dot 1
// is 28 wide in the text colour and dot 2 is 18 wide in the hairline colour.
StepDots::Dot StepDots::dot(int index, int step) {
    const qreal width = index == step ? 28 : 18;
    if (index < step) {
        return {width, AppPalette::accentConfirm};
    }
    return {width, index == step ? AppPalette::textPrimary : AppPalette::strokeHairline};
}

StepDots::StepDots(int step, int count, QWidget* parent)
    : QWidget(parent),
      step_(step),
      from_(step),
      count_(count),
      progress_(new AnimatedValue(this, 1)) {
    // The dots lie on top of the bar, so a click on them has to reach whatever is beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

QSize StepDots::sizeHint() const {
    const int n = dotCount(count_);
    return {18 * n + 10 + 6 * (n - 1), 4};  // one dot may be 10 wider
}

void StepDots::setStep(int step) {
    if (step == step_) {
        return;
    }
    from_ = step_;
    step_ = step;
    // The progress rests at 1 after a transition, so it must go back to 0 first or there would be
    // nothing left to animate. A change in the middle of a transition starts from the full look of
    // the step that was being entered.
    progress_->jumpTo(0);
    progress_->animateTo(1, AppMotion::Curve::standard());
}

void StepDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal t = progress_->value();
    const int n = dotCount(count_);
    std::vector<std::pair<qreal, QColor>> dots;
    qreal total = 0;
    for (int i = 0; i < n; ++i) {
        const Dot before = dot(i, from_);
        const Dot after = dot(i, step_);
        const qreal w = before.width + (after.width - before.width) * t;
        dots.emplace_back(w, mixColors(before.color.resolve(this), after.color.resolve(this), t));
        total += w;
    }
    // While one dot shrinks from 28 to 18 another grows by the same share, so the total holds
    // still and the row does not wobble: three dots take 28 + 18 + 18 + 12 = 76, the width
    // sizeHint gives.
    total += 6 * (n - 1);
    qreal x = (width() - total) / 2;
    for (const auto& [w, color] : dots) {
        painter.fillPath(AppShape::capsule(QRectF(x, 0, w, 4)), color);
        x += w + 6;
    }
}

OnboardingStep::OnboardingStep(const QString& title, const QString& message, int step, int count,
                               QWidget* art, QWidget* content, QWidget* leading, QWidget* trailing,
                               QWidget* parent)
    : QWidget(parent), step_(step) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* main = new QVBoxLayout();
    main->setContentsMargins(64, 56, 64, 0);
    main->addStretch(1);
    auto* columns = new QHBoxLayout();
    columns->setSpacing(48);
    // Without art an empty widget holds the column, so the text keeps its half of the page.
    QWidget* artColumn = art != nullptr ? art : new QWidget();
    columns->addWidget(new CappedWidth(artColumn, 420, true, this), 1);
    auto* textHost = new QWidget(this);
    textSlot_ = new QVBoxLayout(textHost);
    textSlot_->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(new CappedWidth(textHost, 420, false, this), 1);
    main->addLayout(columns);
    main->addStretch(1);
    page->addLayout(main, 1);

    dots_ = new StepDots(step, count);
    page->addWidget(new StepBar(leading, trailing, dots_, this));
    textColumn_ = makeTextColumn(title, message, content);
    textSlot_->addWidget(textColumn_, 0, Qt::AlignVCenter);
}

// Points title_, message_ and contentSlot_ at the new column's parts, which setPage edits later.
// The caller has to store the column and add it to textSlot_. Content gets a layout of its own so
// that it can be replaced without touching the two labels.
StaleFadeIn* OnboardingStep::makeTextColumn(const QString& title, const QString& message,
                                            QWidget* content) {
    auto* column = new StaleFadeIn(8, nullptr, AppMotion::Curve::emphasized());
    auto* stack = new QVBoxLayout(column->content());
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    title_ = new AppLabel(title, AppFont::system(30, FontWeight::semibold), AppPalette::textPrimary,
                          column->content());
    stack->addWidget(title_);
    message_ =
        new AppLabel(message, AppFont::system(14), AppPalette::textSecondary, column->content());
    stack->addWidget(message_);
    stack->addSpacing(8);
    contentSlot_ = new QVBoxLayout();
    contentSlot_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(contentSlot_);
    if (content != nullptr) {
        contentSlot_->addWidget(content);
    }
    return column;
}

// Both paths delete the content shown so far, so `content` must be a new widget and not the one
// already on the page. Null leaves the content slot empty.
void OnboardingStep::setPage(const QString& title, const QString& message, int step,
                             QWidget* content) {
    if (step == step_) {
        // The same page with new texts: updated in place, without a transition.
        title_->setText(title);
        message_->setText(message);
        while (QLayoutItem* item = contentSlot_->takeAt(0)) {
            // takeAt only hands over the layout item; the widget in it would stay visible under
            // the text column if it were not deleted as well.
            delete item->widget();
            delete item;
        }
        if (content != nullptr) {
            contentSlot_->addWidget(content);
        }
        return;
    }
    delete textColumn_;  // the old column goes at once; the new one fades in
    textColumn_ = makeTextColumn(title, message, content);
    textSlot_->addWidget(textColumn_, 0, Qt::AlignVCenter);
    // Stored so that the next call with this step takes the in-place path above.
    step_ = step;
    dots_->setStep(step);
}

void OnboardingStep::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
}

// Joins the runs with nothing between them, so spaces around a link must be part of the runs' own
// text. Text is escaped, which makes a "<" or "&" in it show as a character instead of being read
// as markup.
QString agreeRowHtml(const QList<AgreeRun>& runs, const QColor& linkColor) {
    QString html;
    for (const AgreeRun& run : runs) {
        const QString text = run.text.toHtmlEscaped();
        if (run.link) {
            // The three values go in through one arg() call, because chained calls would take a
            // "%20" in the encoded address for a placeholder. The address is escaped too, since
            // encoding leaves the "&" between query parts as it is.
            html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                        .arg(run.link->toString(QUrl::FullyEncoded).toHtmlEscaped(),
                             linkColor.name(QColor::HexRgb), text);
        } else {
            html += text;
        }
    }
    return html;
}

AgreeBox::AgreeBox(ValueBinding<bool> isOn, const QString& label, QWidget* parent)
    : QAbstractButton(parent), isOn_(std::move(isOn)), fill_(new AnimatedValue(this, 0)) {
    setFixedSize(18, 18);
    // Described before anything announces the box, which makes its accessible interface.
    refresh(false);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        isOn_.set(!isOn_.get());
        // Reads the binding again instead of assuming the new value, so the box shows what the
        // binding holds after the write.
        refresh(true);
    });
}

void AgreeBox::refresh(bool animated) {
    const bool on = isOn_.get();
    if (animated) {
        fill_->animateTo(on ? 1 : 0, AppMotion::control());
    } else {
        fill_->jumpTo(on ? 1 : 0);
    }
    AppAccessibility::describe(this, QAccessible::CheckBox, AppStrings::text(on ? "1" : "0"), on);
    update();
}

qreal AgreeBox::checkOpacity() const {
    return fill_->value();
}

void AgreeBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal t = fill_->value();
    const QColor confirm = AppPalette::accentConfirm.resolve(this);
    // Inset by half the 1.5 pen, so the whole stroke falls within the 18 by 18 widget and is not
    // clipped at its edges.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QColor fill = confirm;
    // The fill fades in with the progress: at 0 only the border shows, at 0.5 the confirm colour
    // has half its alpha.
    fill.setAlphaF(fill.alphaF() * static_cast<float>(t));
    painter.setBrush(fill);
    QPen pen(mixColors(AppPalette::textTertiary.resolve(this), confirm, t), 1.5);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawPath(AppShape::roundedRect(box, 5));
    if (t > 0) {
        painter.setOpacity(t);
        const qreal side = AppSymbols::sideForPointSize(10);
        AppSymbols::paint(painter, QRectF((18 - side) / 2, (18 - side) / 2, side, side),
                          "checkmark"_sym, Qt::white);
    }
}

namespace {

// The sentence's links are its Tab stops: coming in by Tab (or Backtab) puts the keyboard on
// the first (or last) link at once, where the label alone would be one more stop that shows
// nothing. The focused link marks itself; the ring around the whole sentence would lie over
// its text.
class AgreeSentence : public QLabel {
  public:
    explicit AgreeSentence(QWidget* parent) : QLabel(parent) {
        AppFocusRing::setDrawsOwnFocus(this, true);
    }

  protected:
    void focusInEvent(QFocusEvent* event) override {
        QLabel::focusInEvent(event);
        // Focus that comes by a click or from code has another reason and does not jump to a link
        // here.
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            QLabel::focusNextPrevChild(event->reason() == Qt::TabFocusReason);
    }
};

}  // namespace

AgreeRow::AgreeRow(ValueBinding<bool> isOn, const QList<AgreeRun>& text, const QString& label,
                   QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The box's centre sits 4 points above the sentence's first baseline.
    const int top = qMax(0, qRound(QFontMetricsF(AppFont::body()).ascent() - 4 - 9));
    auto* holder = new QWidget(this);
    auto* column = new QVBoxLayout(holder);
    // The 9 in the margin is half the box. An ascent of 15 gives a margin of 2, which puts the
    // box's centre at 11, 4 above the baseline; an ascent of 13 or less gives no margin.
    column->setContentsMargins(0, top, 0, 0);
    box_ = new AgreeBox(std::move(isOn), label, holder);
    column->addWidget(box_);
    // Takes up the height that a sentence wrapped over several lines adds, so the box stays beside
    // the first line.
    column->addStretch(1);
    row->addWidget(holder);
    sentence_ = new AgreeSentence(this);
    sentence_->setTextFormat(Qt::RichText);
    sentence_->setFont(AppFont::body());
    sentence_->setWordWrap(true);
    sentence_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // QLabel emits linkActivated only while it does not open links itself, and the handler below
    // depends on that signal.
    sentence_->setOpenExternalLinks(false);
    sentence_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    sentence_->setText(agreeRowHtml(text, AppPalette::accentInfoDeep.resolve(this)));
    linkHandler_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    connect(sentence_, &QLabel::linkActivated, this, [this](const QString& link) {
        // With an empty handler, activating a link does nothing.
        if (linkHandler_) {
            linkHandler_(QUrl(link));
        }
    });
    row->addWidget(sentence_, 1);
}

// For a value changed from outside the box: it jumps to the new state without animating.
void AgreeRow::refresh() {
    box_->refresh(false);
}

bool AgreeRow::event(QEvent* event) {
    if (event->type() == QEvent::Polish || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::Show) {
        // The colour is resolved again whenever the look may have changed. The palette is set on
        // the sentence and not on this row, so it sends no new PaletteChange back here, which
        // would loop. It colours the plain text; links carry their colour in the HTML.
        QPalette palette = sentence_->palette();
        palette.setColor(QPalette::WindowText, AppPalette::textPrimary.resolve(this));
        sentence_->setPalette(palette);
    }
    return QWidget::event(event);
}

}  // namespace tovra::ui
