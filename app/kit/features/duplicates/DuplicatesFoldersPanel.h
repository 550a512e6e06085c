#pragma once

// The folders a duplicates scan looks in and which of them hold originals (files always kept).
// Edits go straight to the store, which saves them; nothing here rescans or keeps state of its
// own: the panel is rebuilt from the store's lists on every change.

#include <QWidget>
#include <functional>

#include "app/kit/features/duplicates/DuplicatesStore.h"

class QVBoxLayout;

namespace tovra::ui {
class PathListEditor;
}

namespace tovra::kit {

class DuplicatesFoldersPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 380;

    DuplicatesFoldersPanel(DuplicatesStore& store, std::function<void()> onAdd,
                           QWidget* parent = nullptr);

    // The remove button of a row, by the row's shown text.
    void removeShown(const QString& shown);
    // The originals rows, one per folder (none while the folder list is empty).
    QList<QWidget*> originalRows() const { return originalRows_; }

  private:
    void rebuild();

    DuplicatesStore& store_;
    std::function<void()> onAdd_;
    QVBoxLayout* column_;
    QList<QWidget*> originalRows_;
};

}  // namespace tovra::kit
