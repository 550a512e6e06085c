#pragma once

// The details pane of the Uninstall screen, beside the app list: for the highlighted app, its
// icon, name and facts, then the prompt to pick one, the lock of a protected app, a loader
// while its dry run is under way, or what removing it would take: the engine's warnings, the
// sizes by kind of what goes, of the personal data and of the system files that stay, the
// switch that adds the personal data, and on request the tree of every file, ticked file by
// file. Everything is read from the store on refresh(); each control calls one store operation.

#include <QString>

#include "app/kit/features/uninstall/UninstallStore.h"
#include "app/ui/layout/SurfaceBox.h"

class QVBoxLayout;

namespace tovra::ui {
class AppLabel;
class AppReveal;
class AppScrollView;
class CheckGroupList;
class SymbolView;
class TriStateCheckbox;
}  // namespace tovra::ui

namespace tovra::kit {

class UninstallDetails final : public ui::SurfaceBox {
    Q_OBJECT
  public:
    UninstallDetails(UninstallStore& store, QString home, QWidget* parent = nullptr);

    void refresh();
    // The width the pane takes when the row has room: it gives way down to the narrow width.
    static constexpr int kNarrowWidth = 260;
    void setTargetWidth(int width);
    QSize sizeHint() const override;
    // While a preview shows: its file tree (when opened), its data switch (when it has one).
    ui::CheckGroupList* fileTree() const { return tree_; }
    // The tree opens and closes in this, over the button's 0.2 s curve.
    ui::AppReveal* fileTreeReveal() const { return treeReveal_; }
    ui::TriStateCheckbox* dataSwitch() const { return withData_; }
    // The loader is up: the app's dry run has not come back.
    bool previewLoading() const;

  private:
    // What the pane shows, as a key: the pane is built again only when it changes.
    QString shapeKey() const;
    void rebuild();
    QWidget* buildHeader(const UninstallStore::App& app);
    QWidget* buildPreview(const UninstallStore::Preview& preview);
    void refreshPreview();
    // Opens or closes the tree when the store's switch for it changed.
    void syncFileTree();
    ui::CheckGroupList* buildTree();

    UninstallStore& store_;
    QString home_;
    QVBoxLayout* column_;
    QString shape_;
    int targetWidth_ = 340;
    QWidget* summaries_ = nullptr;
    QWidget* keptSummary_ = nullptr;
    ui::TriStateCheckbox* withData_ = nullptr;
    ui::CheckGroupList* tree_ = nullptr;
    QVBoxLayout* previewColumn_ = nullptr;
    QWidget* filesButton_ = nullptr;
    ui::AppLabel* filesText_ = nullptr;
    ui::SymbolView* filesChevron_ = nullptr;
    ui::AppReveal* treeReveal_ = nullptr;
    bool filesShown_ = false;
};

}  // namespace tovra::kit
