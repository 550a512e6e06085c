#pragma once

// The Projects scan folders in a popover: the list file's entries with a mark on folders that
// are gone, their remove buttons and the add button; while the list is empty, the default
// folders the engine scans instead, else the note that the user's own folders took their
// place. Edits go straight to the store, which writes the list file; the panel keeps no state
// and is rebuilt from the store on every change.

#include <QWidget>
#include <functional>

#include "app/kit/features/projects/ProjectsStore.h"

class QVBoxLayout;

namespace tovra::kit {

class ScanFoldersPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 380;
    static constexpr int kDefaultsGap = 8;  // between two default folders, either way

    ScanFoldersPanel(ProjectsStore& store, std::function<void()> onAdd, QWidget* parent = nullptr);

    // The default folders, one label each, while they apply; the note that the user's own
    // folders took their place, while they do; the refusal notice while it is shown.
    QWidget* defaultsLine() const { return defaults_; }
    QWidget* ownFoldersNote() const { return ownNote_; }
    QWidget* refusalNotice() const { return refusal_; }

  private:
    void rebuild();

    ProjectsStore& store_;
    std::function<void()> onAdd_;
    QVBoxLayout* column_;
    QWidget* defaults_ = nullptr;
    QWidget* ownNote_ = nullptr;
    QWidget* refusal_ = nullptr;
};

}  // namespace tovra::kit
