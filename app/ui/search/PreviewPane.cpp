/*
 * Builds a pane once, in its constructor, from top to bottom: a header with icon, name and fact
 * lines, a hairline, a stretching body for the caller's content and, when there are actions, a
 * second hairline and a button row. The name is drawn by a small widget whose height follows its
 * width: shown() picks a text for the given width, and both paintEvent() and heightForWidth() go
 * through it, so the room asked for and the text drawn come from the same choice.
 */
#include "app/ui/search/PreviewPane.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/SymbolButton.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/VisibleName.h"

namespace tovra::ui {
namespace {

// A name on at most two lines; a longer one keeps its start and its end and loses the middle.
class TwoLineName : public QWidget {
  public:
    // Drawn with its line breaks and direction controls shown; read as it is.
    TwoLineName(const QString& text, QWidget* parent) : QWidget(parent), text_(visibleName(text)) {
        setFont(AppFont::cardTitle());
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        return lines(shown(w), w) * qCeil(QFontMetricsF(font()).lineSpacing());
    }
    // The height is worked out for the same 200 pixels the hint gives as width.
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    // No minimum width, so a long name never keeps the pane from narrowing; the height keeps room
    // for one line.
    QSize minimumSizeHint() const override {
        return {0, qCeil(QFontMetricsF(font()).lineSpacing())};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(AppPalette::textPrimary.resolve(this));
        painter.setFont(font());
        painter.drawText(QRectF(rect()), Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop,
                         shown(width()));
    }

  private:
    // Counts lines by laying the text out at width `w` without drawing it.
    int lines(const QString& text, int w) const {
        QTextLayout layout(text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the next createLine(), which starts where this line
            // stopped.
            line.setLineWidth(w);
            ++count;
        }
        layout.endLayout();
        return qMax(1, count);
    }
    QString shown(int w) const {
        if (lines(text_, w) <= 2) {
            return text_;
        }
        // Shorten from the middle until two lines hold it.
        const QFontMetricsF m(font());
        // The budget starts at the width of two full lines, but wrapping at words leaves gaps at
        // line ends, so the first cuts may still take three. With w = 200 and an average character
        // of 7 the tries are 400, 393, 386 and so on, until one fits.
        for (qreal budget = 2 * w; budget > 0; budget -= m.averageCharWidth()) {
            const QString cut = m.elidedText(text_, Qt::ElideMiddle, budget);
            if (lines(cut, w) <= 2) {
                return cut;
            }
        }
        // Reached when no budget gave two lines, or at once when `w` is zero and the loop never
        // runs.
        return m.elidedText(text_, Qt::ElideMiddle, w);
    }
    QString text_;
};

QWidget* hairline(QWidget* parent) {
    return new HairlineRule(Qt::Horizontal, parent);
}

}  // namespace

PreviewPane::PreviewPane(const QString& name, const QStringList& meta,
                         std::vector<CheckNodeMenuAction> actions, QWidget* icon, QWidget* content,
                         QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(8);
    iconFrame_ = new QWidget(this);
    iconFrame_->setFixedSize(32, 32);
    auto* iconLayout = new QHBoxLayout(iconFrame_);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    // The frame keeps its 32 by 32 place even without an icon, so names start at the same distance
    // from the edge.
    if (icon != nullptr) {
        // The frame becomes the icon's parent and so its owner; the content below is handed to the
        // pane in the same way.
        icon->setParent(iconFrame_);
        icon->setMaximumSize(32, 32);
        iconLayout->addWidget(icon, 0, Qt::AlignCenter);
    }
    header->addWidget(iconFrame_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = new TwoLineName(name, this);
    texts->addWidget(name_);
    for (const QString& line : meta) {
        auto* label = new AppLabel(line, AppFont::caption(), AppPalette::textSecondary, this);
        label->setElide(Qt::ElideRight);
        texts->addWidget(label);
    }
    header->addLayout(texts, 1);
    column->addLayout(header);
    column->addWidget(hairline(this));

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 12, 12, 12);
    if (content != nullptr) {
        content->setParent(this);
        body->addWidget(content, 1);
    }
    // Added even without content: its stretch takes the spare height and keeps the button row at
    // the bottom.
    column->addLayout(body, 1);

    // Reads the member, not the parameter, which was moved from in the initializer list.
    if (!actions_.empty()) {
        column->addWidget(hairline(this));
        auto* row = new QHBoxLayout;
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(8);
        for (const CheckNodeMenuAction& action : actions_) {
            auto* button = new SecondaryButton(
                action.title, ButtonSize::regular,
                [run = action.action] {
                    if (run) {
                        run();
                    }
                },
                this);
            row->addWidget(button);
            // Same order as `actions_`, so an index into buttons() is also the index of its
            // action.
            buttons_.push_back(button);
        }
        row->addStretch(1);
        column->addLayout(row);
    }
}

void PreviewPane::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppPalette::bgCard.resolve(this));
}

}  // namespace tovra::ui
