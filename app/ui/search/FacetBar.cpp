#include "app/ui/search/FacetBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {

FacetBar::FacetBar(std::vector<Option> facets, Binding<QVariant> selection, bool hidesEmpty,
                   QWidget* parent)
    : QWidget(parent),
      facets_(std::move(facets)),
      selection_(std::move(selection)),
      hidesEmpty_(hidesEmpty) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    scroll_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(scroll_);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh();
}

std::vector<FacetBar::Option> FacetBar::visible(const std::vector<Option>& facets,
                                                const QVariant& selection, bool hidesEmpty) {
    if (!hidesEmpty) {
        return facets;
    }
    std::vector<Option> out;
    for (const Option& o : facets) {
        if (!o.count || *o.count != 0 || o.id == selection) {
            out.push_back(o);
        }
    }
    return out;
}

void FacetBar::refresh() {
    const QVariant selected = selection_.get();
    const bool still = AppEnvironment::staticRendering(this);
    if (chips_ != nullptr) {
        chips_->hide();
        chips_->deleteLater();
    }
    scroll_->takeWidget();
    chips_ = new FilterChips(visible(facets_, selected, hidesEmpty_), selected);
    chips_->resize(chips_->sizeHint());
    connect(chips_, &FilterChips::selectionWritten, this, [this](const QVariant& id) {
        selection_.set(id);
        refresh();
    });
    auto* row = static_cast<QHBoxLayout*>(layout());
    if (still) {
        // No scrolling: the chips at the leading edge of the full width.
        scroll_->hide();
        chips_->setParent(this);
        row->addWidget(chips_, 0, Qt::AlignLeft);
        chips_->show();
    } else {
        scroll_->show();
        scroll_->setWidget(chips_);
        chips_->setAutoFillBackground(false);  // the scroll area turns it on; the bar has none
        scroll_->setFixedHeight(chips_->sizeHint().height());
    }
    setFixedHeight(chips_->sizeHint().height());
}

void FacetBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right) {
        QWidget::keyPressEvent(event);
        return;
    }
    const std::vector<Option>& shown = chips_->options();
    if (shown.empty()) {
        return;
    }
    auto at = std::find_if(shown.begin(), shown.end(),
                           [&](const Option& o) { return o.id == selection_.get(); });
    std::ptrdiff_t index = at == shown.end() ? -1 : at - shown.begin();
    index = event->key() == Qt::Key_Right ? std::min<std::ptrdiff_t>(index + 1, shown.size() - 1)
                                          : std::max<std::ptrdiff_t>(index - 1, 0);
    chips_->press(std::size_t(index));
    const auto rects = chips_->chipRects();
    if (std::size_t(index) < rects.size()) {
        scroll_->ensureVisible(int(rects[std::size_t(index)].center().x()), 0,
                               int(rects[std::size_t(index)].width() / 2) + 8, 0);
    }
}

bool FacetBar::event(QEvent* event) {
    if (event->type() == AppEnvironment::environmentChangeEvent()) {
        refresh();
    }
    return QWidget::event(event);
}

}  // namespace tovra::ui
