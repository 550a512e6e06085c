/*
 * Builds and repaints one line of a result list from a single content value. The constructor
 * decides which child widgets exist (badge, snippet, short texts), and rebinding later only pours
 * new values into those same widgets, refusing content that would need others. Construction and
 * rebinding share the same two steps: one swaps the icon widget inside its fixed frame, the other
 * rebuilds the accessible name from what the row now holds. Hover and selection are plain flags
 * that painting reads, so a change to either shows only after a repaint is requested.
 */
#include "app/ui/search/ResultRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/VisibleName.h"

namespace tovra::ui {
namespace {

// A fixed frame that centres whatever the caller made.
QWidget* framed(QWidget* inner, QSize size, QWidget* parent) {
    // With a null `inner` the frame still gets its empty layout, which setIcon() later fills.
    auto* frame = new QWidget(parent);
    frame->setFixedSize(size);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    if (inner != nullptr) {
        inner->setParent(frame);
        layout->addWidget(inner, 0, Qt::AlignCenter);
    }
    return frame;
}

}  // namespace

ResultBadge::ResultBadge(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setFont(AppFont::withWeight(AppFont::caption(), FontWeight::medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ResultBadge::setText(const QString& text) {
    if (text != text_) {
        text_ = text;
        // The size policy is fixed, so the layout gives the badge exactly its sizeHint(); a new
        // text must announce its new size as well as repaint.
        updateGeometry();
        update();
    }
}

QSize ResultBadge::sizeHint() const {
    const QFontMetricsF m(font());
    // Rounds up before adding the margins, so fractional metrics never clip the text: 30.2 wide
    // and 13.5 high gives 41 × 16.
    return {qCeil(m.horizontalAdvance(text_)) + 10, qCeil(m.height()) + 2};
}

void ResultBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(AppShape::capsule(QRectF(rect())), AppPalette::bgSubtle.resolve(this));
    painter.setPen(AppPalette::textSecondary.resolve(this));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, text_);
}

ResultRow::ResultRow(Content content, const std::function<QWidget*()>& icon, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    // The frame must exist before setIcon() runs, since that parents the icon to it and uses its
    // layout.
    iconFrame_ = framed(nullptr, {24, 24}, this);
    setIcon(icon);
    row->addWidget(iconFrame_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(4);
    name_ = new HighlightedText(content_.name, content_.nameRanges,
                                AppFont::withWeight(AppFont::body(), FontWeight::medium),
                                AppPalette::textPrimary, std::nullopt, Qt::ElideMiddle, this);
    nameLine->addWidget(name_, 1);
    if (content_.badge) {
        badge_ = new ResultBadge(*content_.badge, this);
        nameLine->addWidget(badge_, 0, Qt::AlignVCenter);
    }
    texts->addLayout(nameLine);
    auto* path = new AppLabel(visibleName(content_.path), AppFont::caption(),
                              AppPalette::textSecondary, this);
    path->setElide(Qt::ElideMiddle);
    path_ = path;
    texts->addWidget(path);
    if (content_.snippet) {
        snippet_ =
            new HighlightedText(*content_.snippet, content_.snippetRanges, AppFont::caption(),
                                AppPalette::textSecondary, 120, Qt::ElideRight, this);
        texts->addWidget(snippet_);
    }
    row->addLayout(texts, 1);
    row->addSpacing(8);
    for (const QString& m : content_.meta) {
        auto* label = new AppLabel(m, AppFont::caption(), AppPalette::textTertiary, this);
        label->setTabularDigits(true);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        row->addWidget(label);
        meta_.push_back(label);
    }
    setFixedHeight(int(content_.snippet ? rowHeightWithSnippet : rowHeight));
    setMinimumWidth(0);
    // One element for assistive technologies: the texts in layout order, and nothing inside it
    // read a second time.
    AppAccessibility::describe(this, QAccessible::ListItem, QString());
    AppAccessibility::setCombined(this);
    // Comes last because it reads the name and snippet widgets created above.
    describe();
}

bool ResultRow::rebind(Content content, const std::function<QWidget*()>& icon) {
    // Checked before anything is touched, so a refusal leaves the row as it was. A row built with
    // two short texts refuses content with three. `content` is taken by value: a caller that moved
    // it in no longer has it after a refusal.
    if (content.snippet.has_value() != content_.snippet.has_value() ||
        content.badge.has_value() != content_.badge.has_value() ||
        content.meta.size() != content_.meta.size()) {
        return false;
    }
    // Stored first, because the setters below and describe() read from content_.
    content_ = std::move(content);
    setIcon(icon);
    name_->setText(content_.name, content_.nameRanges);
    if (badge_ != nullptr) {
        badge_->setText(*content_.badge);
    }
    path_->setText(visibleName(content_.path));
    if (snippet_ != nullptr) {
        snippet_->setText(*content_.snippet, content_.snippetRanges);
    }
    // The count check above keeps both lists the same length, so this index is valid in each.
    for (std::size_t i = 0; i < meta_.size(); ++i) {
        meta_[i]->setText(content_.meta[i]);
    }
    // Whatever the pointer did over the row's last item, it enters this one afresh.
    hovered_ = false;
    describe();
    update();
    return true;
}

void ResultRow::setIcon(const std::function<QWidget*()>& icon) {
    QWidget* built = icon ? icon() : nullptr;
    // Without this return, the widget still on show would be hidden and scheduled for deletion
    // below.
    if (built != nullptr && built == iconView_) {
        return;  // the same view, changed in place
    }
    if (iconView_ != nullptr) {
        // deleteLater() only takes effect once control returns to the event loop; hiding keeps the
        // old icon from sharing the frame with the new one until then.
        iconView_->hide();
        iconView_->deleteLater();
    }
    // May be null, when `icon` is empty or returns nothing; the frame then stays blank but keeps
    // its width.
    iconView_ = built;
    if (iconView_ != nullptr) {
        iconView_->setParent(iconFrame_);
        // The cast relies on framed() always installing a QHBoxLayout.
        static_cast<QHBoxLayout*>(iconFrame_->layout())->addWidget(iconView_, 0, Qt::AlignCenter);
        // Setting a parent hides a widget, so it has to be shown explicitly.
        iconView_->show();
    }
}

// Joins the non-empty icon name, name, badge, path, snippet and short texts with commas. A row
// without icon name, badge or snippet might read "a.txt, /tmp/a.txt, 2 KB".
void ResultRow::describe() {
    QStringList spoken;
    if (iconView_ != nullptr && !iconView_->accessibleName().isEmpty()) {
        spoken << iconView_->accessibleName();
    }
    spoken << name_->text();
    if (content_.badge) {
        spoken << *content_.badge;
    }
    spoken << content_.path;
    if (snippet_ != nullptr) {
        spoken << snippet_->text();
    }
    for (const QString& m : content_.meta) {
        spoken << m;
    }
    AppAccessibility::setSelected(this, content_.isSelected);
    setAccessibleName(spoken.join(QStringLiteral(", ")));
}

std::optional<ColorPair> ResultRow::fill(bool selected, bool hovered) {
    if (selected) {
        return AppPalette::bgSelected;
    }
    if (hovered) {
        return AppPalette::bgHover;
    }
    return std::nullopt;
}

void ResultRow::paintEvent(QPaintEvent*) {
    // With neither flag set nothing is painted, and whatever lies behind the row shows through.
    if (const auto color = fill(content_.isSelected, hovered_)) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(AppShape::roundedRect(QRectF(rect()), 8), color->resolve(this));
    }
}

void ResultRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void ResultRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

}  // namespace tovra::ui
