/*
 * Shows one row per photo group, in the store's sorted order, inside a scroll view. A refresh
 * compares the group ids with the rows: the same ids in the same order are updated in place,
 * anything else rebuilds the rows. A single-shot timer gathers scrolling, resizing, showing and
 * loader news, then refreshes and asks the loader for the pictures that the rows in view still
 * miss. Hiding the list cancels what it asked for.
 */
#include "app/kit/features/duplicates/DuplicatesPhotoList.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/kit/engine/PathText.h"
#include "app/kit/features/duplicates/DuplicatesScreenModel.h"
#include "app/kit/platform/Thumbnails.h"
#include "app/kit/shared/L.h"
#include "app/ui/data/SizeText.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/lists/ThumbnailStrip.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

namespace DSM = DuplicatesScreenModel;
namespace P = ui::AppPalette;

namespace {

// A row of the list: 12 points of padding, and a hairline over its top unless it is the first.
class PhotoRowBox final : public QWidget {
  public:
    bool line = false;

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!line)
            return;
        QPainter p(this);
        p.fillRect(QRectF(0, 0, width(), 1), P::strokeHairline.opacity(0.6).resolve(this));
    }
};

}  // namespace

DuplicatesPhotoList::DuplicatesPhotoList(DuplicatesStore& store,
                                         ui::Binding<std::optional<QString>> highlight, Menu menu,
                                         std::function<void(const QString&)> onSpace,
                                         Thumbnails& thumbnails, QWidget* parent)
    : QWidget(parent),
      store_(store),
      highlight_(std::move(highlight)),
      menu_(std::move(menu)),
      onSpace_(std::move(onSpace)),
      thumbnails_(thumbnails) {
    setAccessibleName(L::text(QStringLiteral("duplicates.photoList")));
    body_ = new QWidget;
    column_ = new QVBoxLayout(body_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // This stretch stays last, as rows are inserted before it; spare height then collects under
    // the rows instead of spreading them apart.
    column_->addStretch(1);
    scroll_ = new ui::AppScrollView(0, body_, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);

    // Scrolling and new pictures arrive in bursts: the rows in view are worked out once per burst.
    visibleTimer_.setSingleShot(true);
    visibleTimer_.setInterval(30);
    connect(&visibleTimer_, &QTimer::timeout, this, [this] {
        refresh();
        requestVisible();
    });
    // Each scroll step starts the wait afresh, so the work is done 30 ms after the scrolling
    // pauses.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { visibleTimer_.start(); });
    // A wait that is running is left alone here. With a picture arriving every 10 ms, a restart
    // each time would put the refresh off until the last one; this way it still comes after 30 ms.
    connect(&thumbnails_, &Thumbnails::changed, this, [this] {
        if (!visibleTimer_.isActive())
            visibleTimer_.start();
    });
    rebuild();
}

QSize DuplicatesPhotoList::sizeHint() const {
    return body_->sizeHint();
}

QStringList DuplicatesPhotoList::rowIds() const {
    QStringList ids;
    for (const Row& r : rows_)
        ids << r.id;
    return ids;
}

// The cast holds because rebuild makes each row's box a PhotoRowBox. A row out of range has no
// separator.
bool DuplicatesPhotoList::hasSeparator(int row) const {
    return row >= 0 && row < int(rows_.size()) && static_cast<PhotoRowBox*>(rows_[row].box)->line;
}

ui::ThumbnailStrip* DuplicatesPhotoList::strip(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[row].strip : nullptr;
}

void DuplicatesPhotoList::refresh() {
    const auto groups = store_.sortedGroups();
    // The sizes are compared first, which keeps the loop from indexing past the end of rows_.
    bool same = groups.size() == rows_.size();
    for (std::size_t i = 0; same && i < groups.size(); ++i)
        same = QString::fromStdString(groups[i].id) == rows_[i].id;
    if (!same) {
        rebuild();
        return;
    }
    for (std::size_t i = 0; i < groups.size(); ++i)
        fillRow(rows_[i], groups[i]);
}

void DuplicatesPhotoList::rebuild() {
    for (Row& r : rows_) {
        // The old box leaves the layout at once, so that the new rows get the right positions,
        // while the widget itself lives on until the event loop deletes it.
        column_->removeWidget(r.box);
        r.box->deleteLater();
    }
    rows_.clear();
    const auto groups = store_.sortedGroups();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        auto* box = new PhotoRowBox;
        // The first group in display order has no line; the test runs on every rebuild, so a
        // new first row loses its line.
        box->line = i > 0;
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(12, 12, 12, 12);
        v->setSpacing(8);
        Row row;
        row.id = QString::fromStdString(groups[i].id);
        row.box = box;
        row.header = new QWidget(box);
        new QHBoxLayout(row.header);
        row.header->layout()->setContentsMargins(0, 0, 0, 0);
        v->addWidget(row.header);
        row.strip = new ui::ThumbnailStrip(
            {}, kThumbnailSide, L::text(QStringLiteral("duplicates.keep")), highlight_,
            [this](const ui::ThumbnailItem& item) { return menu_(item.id); },
            [this](const QString& path) { store_.toggle(pathToBytes(path)); }, onSpace_, box);
        row.strip->setAccessibleName(QString::fromStdString(groups[i].name()));
        v->addWidget(row.strip);
        column_->insertWidget(int(i), box);
        rows_.push_back(row);
        fillRow(rows_.back(), groups[i]);
    }
    body_->adjustSize();
    updateGeometry();
    // The strips now show the pictures the loader already has; the missing ones are asked for when
    // the timer fires.
    visibleTimer_.start();
}

void DuplicatesPhotoList::fillRow(Row& row, const DuplicatesStore::Group& group) {
    auto* h = static_cast<QHBoxLayout*>(row.header->layout());
    const QString count =
        L::format(QStringLiteral("duplicates.photos %lld"), qint64(group.members.size()));
    const QString free = L::format(QStringLiteral("duplicates.canFree"),
                                   ui::SizeText::format(store_.possibleBytes(group)));
    const QString key = count + u'|' + free;
    // The labels are remade only when one of the two texts differs. A new header has no such
    // property and reads as an empty string, which cannot equal a key containing the bar, so its
    // first fill goes through.
    if (row.header->property("key").toString() != key) {
        row.header->setProperty("key", key);
        while (QLayoutItem* item = h->takeAt(0)) {
            if (QWidget* w = item->widget())
                w->deleteLater();
            delete item;
        }
        QFont bold = ui::AppFont::body();
        bold.setBold(true);
        h->addWidget(new ui::AppLabel(count, bold, P::textPrimary));
        h->addSpacing(12);
        h->addStretch(1);
        auto* freeLabel = new ui::AppLabel(free, ui::AppFont::body(), P::textSecondary);
        freeLabel->setTabularDigits(true);
        h->addWidget(freeLabel);
        row.header->setAccessibleName(count + QStringLiteral(", ") + free);
    }
    auto items = DSM::thumbnails(store_, group,
                                 [this](const QString& path) { return thumbnails_.image(path); });
    if (items != row.strip->items())
        row.strip->setItems(std::move(items));
    else
        row.strip->refresh();
}

void DuplicatesPhotoList::requestVisible() {
    if (!isVisible())
        return;
    // The visible part in the body's coordinates: scrolled to 400 with a viewport 300 high, it
    // covers 400 to 699, and a row that touches it with any part counts.
    const QRect view(QPoint(0, scroll_->verticalScrollBar()->value()), scroll_->viewport()->size());
    QStringList ids, paths;
    for (const Row& r : rows_) {
        if (!r.box->geometry().intersects(view))
            continue;
        ids << r.id;
        for (const auto& item : r.strip->items())
            if (!thumbnails_.image(item.id))
                paths << item.id;
    }
    // With the same rows in view, a running load is left to finish. Loading is asked for again
    // only when pictures are missing and no load is running.
    if (ids == requested_ && (paths.isEmpty() || thumbnails_.isLoading()))
        return;
    // Rows that left the view stop loading; the ones in view go on with what they still miss.
    if (ids != requested_)
        thumbnails_.cancelLoads();
    requested_ = ids;
    if (!paths.isEmpty())
        thumbnails_.load(paths, kThumbnailSide);
}

void DuplicatesPhotoList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    visibleTimer_.start();
}

void DuplicatesPhotoList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    visibleTimer_.start();
}

void DuplicatesPhotoList::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // With requested_ cleared, the next pass takes the rows in view as new and asks again for what
    // they miss. A timer still running at this point does no harm, since requestVisible returns
    // early while the list is hidden.
    if (!requested_.isEmpty())
        thumbnails_.cancelLoads();
    requested_.clear();
}

}  // namespace tovra::kit
