#pragma once

// What every gallery page is made of: rows and columns of samples, glass panels, frames, sample
// file rows and the pages' texts.

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QList>
#include <QVBoxLayout>
#include <QWidget>
#include <QtMath>
#include <limits>

#include "app/ui/layout/SurfaceBox.h"
#include "app/ui/lists/FileTable.h"

namespace tovra::ui::gallerykit {

inline constexpr qreal kUnbounded = std::numeric_limits<qreal>::infinity();

// A horizontal stack. Pieces keep their own size and gather at the leading edge, or with
// `fill` share the width equally and take the row's height (art framed to a height).
inline QWidget* rowWidget(int spacing, QList<QWidget*> items,
                          Qt::Alignment align = Qt::AlignVCenter, bool fill = false) {
    auto* w = new QWidget;
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items) {
        if (fill) {
            layout->addWidget(item, 1, align);
        } else {
            layout->addWidget(item, 0, align);
        }
    }
    if (!fill) {
        layout->addStretch(1);
    }
    return w;
}

inline QWidget* filledRow(int spacing, QList<QWidget*> items, Qt::Alignment align = {}) {
    return rowWidget(spacing, std::move(items), align, true);
}

inline QWidget* columnWidget(int spacing, QList<QWidget*> items, Qt::Alignment align = {}) {
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items) {
        layout->addWidget(item, 0, align);
    }
    return w;
}

// The glass panel of a rounded rectangle, its content padded.
inline QWidget* glassPanel(QWidget* content, qreal radius, int padding) {
    auto* box = new SurfaceBox(Surface::glassy(radius));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(content);
    return box;
}

inline QWidget* framed(QWidget* w, int width, int height) {
    if (width > 0 && height > 0) {
        w->setFixedSize(width, height);
    } else if (width > 0) {
        w->setFixedWidth(width);
    } else if (height > 0) {
        w->setFixedHeight(height);
    }
    return w;
}

// A file row with the texts every sample row has; callers set the rest.
inline FileTableRow fileRow(QString id, QString name, QString path, QString size, QString date) {
    FileTableRow r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.path = std::move(path);
    r.sizeText = std::move(size);
    r.dateText = std::move(date);
    return r;
}

// A table as tall as its header and rows: a gallery shows every row without scrolling.
inline FileTable* shownWhole(FileTable* table, int rows) {
    const QWidget* header = table->findChildren<QWidget*>().first();
    table->setFixedHeight(header->maximumHeight() +
                          qCeil(rows * (FileTable::rowHeight + FileTable::rowGap)) + 4);
    return table;
}

inline QString galleryText(const char* literal) {
    return QCoreApplication::translate("Galleries", literal);
}

}  // namespace tovra::ui::gallerykit
