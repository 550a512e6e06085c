#pragma once

// The combined results of a Smart Scan: the amount that can go with the disk share after it, the
// notices the results call for, and one switch row per part whose detail area holds the part's
// check tree and its retry or hand-off link. Below them, SmartScanResultsBar sums up the ticks
// and starts the clean. Both only read the store and call its operations.

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/kit/features/smartscan/SmartScanStore.h"

#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/SwitchRow.h"
#include "app/ui/data/ShareBar.h"
#include "app/ui/lists/CheckGroupList.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::kit {

class SmartScanResults : public QWidget {
    Q_OBJECT
  public:
    SmartScanResults(SmartScanStore& store, std::function<void(SmartScanStore::Part)> onReview,
                     std::function<void()> onUpdates, std::function<void()> onPrivacy,
                     QWidget* parent = nullptr);

    // Brings every figure up to the store (the screen calls it once per coalesced change).
    void refresh();

    std::optional<SmartScanStore::Part> openPart() const { return open_; }
    void setOpen(std::optional<SmartScanStore::Part> part);
    ui::CheckGroupList* tree() const { return tree_; }
    // Puts the keyboard on the first part of the review, once it is on the screen.
    void focusReview();
    // What a check box of the open tree does, by node id.
    void toggleNode(const QString& nodeID);

  private:
    void rebuild();
    void fitTree();
    QString shapeKey() const;
    QWidget* buildNotices();
    QWidget* buildList();
    QWidget* buildOpened(SmartScanStore::Part part);

    SmartScanStore& store_;
    std::function<void(SmartScanStore::Part)> onReview_;
    std::function<void()> onUpdates_;
    std::function<void()> onPrivacy_;
    std::optional<SmartScanStore::Part> open_;
    QSet<QString> expanded_;

    QWidget* body_ = nullptr;
    QString shownKey_;
    QPointer<ui::AppLabel> amount_;
    QPointer<ui::ShareBar> share_;
    QPointer<ui::AppLabel> diskAfter_;
    std::map<SmartScanStore::Part, QPointer<ui::SwitchRow>> rows_;
    QPointer<ui::CheckGroupList> tree_;
};

class SmartScanResultsBar : public QWidget {
    Q_OBJECT
  public:
    SmartScanResultsBar(SmartScanStore& store, std::function<void()> onClean,
                        QWidget* parent = nullptr);
    void refresh();
    ui::KitButton* button() const { return button_; }

  private:
    SmartScanStore& store_;
    std::function<void()> onClean_;
    QString shownKey_;
    ui::KitButton* button_ = nullptr;
};

}  // namespace tovra::kit
