/*
 * Shows a row of filter chips that reads and writes its choice through a binding, and rebuilds
 * that row whole whenever something changes. The constructor, a written choice and an environment
 * change all end in the same rebuild, which reads the binding afresh, filters the facets and
 * replaces the old chips. The chips sit in a scroll area, or directly in the bar's layout under
 * static rendering.
 */
#include "app/ui/search/FacetBar.h"

#include <QHBoxLayout>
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
    // The chips keep the size given to them in refresh(), so a row wider than the bar scrolls
    // instead of being squeezed.
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    scroll_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(scroll_);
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
        // A facet without a count stays, since only a known zero hides it. The selected one stays
        // even at zero: with counts none, 0 and 4 and the second selected, all three remain; with
        // the first selected, the second goes.
        if (!o.count || *o.count != 0 || o.id == selection) {
            out.push_back(o);
        }
    }
    return out;
}

void FacetBar::refresh() {
    const QVariant selected = selection_.get();
    const bool still = AppEnvironment::staticRendering(this);
    FilterChips* old = chips_;
    // The chips are the bar's one stop for the keyboard: new chips after a choice keep it.
    const bool focused = old != nullptr && old->hasFocus();
    const std::vector<Option> shown = visible(facets_, selected, hidesEmpty_);
    chips_ = new FilterChips(shown, selected);
    chips_->setAccessibleName(accessibleName());
    chips_->installEventFilter(this);
    chips_->resize(chips_->sizeHint());
    setFocusProxy(chips_);
    connect(chips_, &FilterChips::selectionWritten, this, [this](const QVariant& id) {
        selection_.set(id);
        refresh();
    });
    // This may run inside the old chips' own signal, so they must outlive the call. Taking them
    // out first matters because setWidget() deletes the widget it replaces at once.
    if (old != nullptr) {
        if (scroll_->widget() == old) {
            scroll_->takeWidget();
        }
        old->hide();
        old->deleteLater();
    }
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
        // The chosen chip in view.
        const auto at = std::find_if(shown.begin(), shown.end(),
                                     [&](const Option& o) { return o.id == selected; });
        const std::vector<QRectF> rects = chips_->chipRects();
        // The index counts within the filtered list the chips were built from, not within facets_.
        if (at != shown.end() && std::size_t(at - shown.begin()) < rects.size()) {
            const QRectF r = rects[std::size_t(at - shown.begin())];
            // Half the width plus 8 on each side of the centre: a chip from 170 to 230 asks for
            // 162 to 238.
            scroll_->ensureVisible(int(r.center().x()), 0, int(r.width() / 2) + 8, 0);
        }
    }
    setFixedHeight(chips_->sizeHint().height());
    if (focused) {
        chips_->setFocus(Qt::OtherFocusReason);
    }
}

bool FacetBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == chips_ && event->type() == QEvent::FocusIn) {
        chips_->setAccessibleName(accessibleName());  // read as the keyboard reaches them
    }
    return QWidget::eventFilter(watched, event);
}

bool FacetBar::event(QEvent* event) {
    if (event->type() == AppEnvironment::environmentChangeEvent()) {
        refresh();
    } else if (event->type() == QEvent::Show && chips_ != nullptr) {
        chips_->setAccessibleName(accessibleName());  // the name the caller gave the bar
    }
    return QWidget::event(event);
}

}  // namespace tovra::ui
