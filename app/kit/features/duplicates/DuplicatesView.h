#pragma once

// The Duplicates screen: header with the kind tabs, the phase's content (intro, scan stages, the
// groups with their copies, the apply's progress and its outcome) and the footer with the
// selection and the Trash and clone actions behind a confirmation. Everything it shows is read
// from the DuplicatesStore; every action calls a store command.

#include <QWidget>

#include "app/kit/features/duplicates/DuplicatesStore.h"

class QLabel;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace tovra::ui {
class AppConfirmDialog;
}

namespace tovra::kit {

class DuplicatesView : public QWidget {
    Q_OBJECT

  public:
    explicit DuplicatesView(DuplicatesStore& store, QWidget* parent = nullptr);
    ~DuplicatesView() override;

    QTreeWidget* groupTree() const { return tree_; }
    bool isConfirming() const;
    void confirm(DuplicatesStore::Action action);
    void cancelConfirm();
    // The confirmation's sheet while it is shown.
    QWidget* confirmSheet() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void applyLook();
    void refresh();
    void rebuildContent();
    void rebuildFooter();
    QString contentKey() const;
    QString foldersText() const;
    QWidget* buildIntro();
    QWidget* buildProgress();
    QWidget* buildGroups();
    QWidget* buildFailed();
    QWidget* buildDone();
    void fillTree();
    void onItemChanged(QTreeWidgetItem* item);

    DuplicatesStore& store_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QVBoxLayout* contentSlot_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* footer_ = nullptr;
    QVBoxLayout* footerSlot_ = nullptr;
    QString contentKey_;
    QTreeWidget* tree_ = nullptr;
    bool filling_ = false;
    ui::AppConfirmDialog* confirm_ = nullptr;
};

}  // namespace tovra::kit
