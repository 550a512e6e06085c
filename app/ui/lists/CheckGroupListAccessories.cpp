// The trailing views of the rows that are controls: a real button over each one in view, which
// takes the clicks, the keyboard focus and a screen reader's press.

#include <QKeyEvent>
#include <QPushButton>

#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/lists/CheckGroupListModel.h"

namespace tovra::ui {
namespace {

// A row accessory's button: Space, as every button, and Return press it.
class AccessoryButton : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

}  // namespace

QAbstractButton* CheckGroupList::accessoryButton(const QString& id) const {
    const auto found = accessoryButtons_.constFind(id);
    return found == accessoryButtons_.constEnd() ? nullptr : found->data();
}

void CheckGroupList::placeAccessories() {
    QSet<QString> placed;
    if (accessory_ && QListView::model() == model_) {
        const QRect view = viewport()->rect();
        for (QModelIndex index = indexAt(QPoint(1, view.top())); index.isValid();
             index = model_->index(index.row() + 1)) {
            const QRect row = visualRect(index);
            if (row.top() > view.bottom() || std::size_t(index.row()) >= lineCount()) {
                break;
            }
            const CheckTreeLine& line = lines_[lineOf(std::size_t(index.row()))];
            if (line.loading || line.run || isLeaving(index.row())) {
                continue;
            }
            const std::optional<Accessory> acc = accessory_(*line.node);
            if (!acc || !acc->press) {
                continue;
            }
            QPointer<QAbstractButton>& button = accessoryButtons_[line.node->id];
            if (button == nullptr) {
                // A clear button over the painted accessory: the row draws it, the button takes
                // the presses and the focus (whose ring the application draws around it).
                auto* made = new AccessoryButton(viewport());
                made->setFlat(true);
                button = made;
                button->setCursor(Qt::PointingHandCursor);
                button->setFocusPolicy(Qt::StrongFocus);
                button->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
                connect(button, &QAbstractButton::clicked, this, [this, id = line.node->id] {
                    for (const CheckTreeLine& l : lines_) {
                        if (!l.loading && !l.run && l.node->id == id) {
                            if (std::optional<Accessory> a = accessory_(*l.node); a && a->press) {
                                a->press();
                            }
                            return;
                        }
                    }
                });
            }
            const QRectF box = accessoryBox(QRectF(row), acc->width);
            const qreal side = qMin(box.height(), qMax<qreal>(acc->width, 24));
            button->setGeometry(QRectF(box.center().x() - qMax(box.width(), side) / 2,
                                       box.center().y() - side / 2, qMax(box.width(), side), side)
                                    .toAlignedRect());
            button->setAccessibleName(acc->name.isEmpty() ? line.node->title : acc->name);
            button->show();
            placed.insert(line.node->id);
        }
    }
    for (auto it = accessoryButtons_.begin(); it != accessoryButtons_.end();) {
        if (placed.contains(it.key())) {
            ++it;
            continue;
        }
        if (it.value() != nullptr) {
            it.value()->deleteLater();
        }
        it = accessoryButtons_.erase(it);
    }
}

}  // namespace tovra::ui
