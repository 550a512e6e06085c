#pragma once

// What the disk screen's files share: their short names, the text lookup, the swap of a slot's one
// widget, and the plain text buttons whose colour follows the look.

#include <QEvent>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

#include "app/kit/features/disk/DiskScreenText.h"
#include "app/kit/features/disk/DiskStore.h"
#include "app/kit/shared/L.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::kit::disk_view {

namespace P = ui::AppPalette;
namespace T = DiskScreenText;
using ui::operator""_sym;
using Mode = DiskStore::Mode;
using TrashPhase = DiskStore::TrashPhase;

inline QString diskText(const char* key) {
    return L::text(QString::fromLatin1(key));
}

inline void diskReplaceIn(QWidget* slot, QWidget* widget) {
    auto* layout = slot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();  // gone from the next frame, not only once the event loop deletes it
            w->deleteLater();
        }
        delete item;
    }
    if (widget)
        layout->addWidget(widget);
    slot->setVisible(widget != nullptr);
    // A widget added to a shown slot appears only after a queued show; rebuilds come from
    // store events that may arrive before it, so show it now.
    if (widget)
        widget->show();
}

inline QWidget* slotWidget(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    return w;
}

// A style sheet holds the colour it was given: `sheet` (with %1 for the colour) is set again
// whenever the look changes, light to dark or back, so the text stays legible on the new ground.
inline void styleInLook(QWidget* widget, ui::ColorPair color, const QString& sheet) {
    class Follower : public QObject {
      public:
        Follower(QWidget* widget, ui::ColorPair color, QString sheet)
            : QObject(widget), widget_(widget), color_(color), sheet_(std::move(sheet)) {
            apply();
            widget->installEventFilter(this);
        }

      protected:
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched == widget_ && event->type() == ui::AppEnvironment::environmentChangeEvent())
                apply();
            return QObject::eventFilter(watched, event);
        }

      private:
        void apply() {
            const QColor c = color_.resolve(widget_);
            QPalette pal = widget_->palette();
            pal.setColor(QPalette::ButtonText, c);
            widget_->setPalette(pal);
            widget_->setStyleSheet(sheet_.arg(c.name()));
        }

        QWidget* widget_;
        ui::ColorPair color_;
        QString sheet_;
    };
    new Follower(widget, color, sheet);
}

// A plain text button in the screen's fonts, with its accessible name.
inline QPushButton* plainButton(const QString& title, const QFont& font, ui::ColorPair color,
                                std::function<void()> action) {
    auto* b = new QPushButton(title);
    b->setFlat(true);
    b->setFont(font);
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(title);
    styleInLook(b, color, QStringLiteral("QPushButton{border:none;padding:2px 4px;color:%1;}"));
    QObject::connect(b, &QPushButton::clicked, b, [action] {
        if (action)
            action();
    });
    return b;
}

}  // namespace tovra::kit::disk_view
