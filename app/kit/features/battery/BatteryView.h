#pragma once

// The battery screen: under a header that says what the battery is doing, a loader before the
// first status, the unsupported state, an error card with a retry, or the cards once a status
// is known; a bottom bar with the stop and apply buttons of the charge limit. It asks for a
// status when first shown without one, and re-reads the helper's status whenever the app
// becomes active again (the user may have approved it meanwhile).

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>

#include "app/kit/features/battery/BatteryCards.h"
#include "app/kit/features/battery/BatteryStore.h"
#include "app/ui/layout/StageFrame.h"

class QShortcut;

namespace tovra::kit {

class BatteryView : public ui::StageFrame {
    Q_OBJECT
  public:
    using Battery = EngineEvent::Battery;

    explicit BatteryView(BatteryStore& store, QWidget* parent = nullptr);
    ~BatteryView() override;

    // 0 loading, 1 ready, 2 unsupported, 3 failed.
    static int contentKey(const BatteryStore& store);
    // 0 outside ready; in ready 1 idle, 2 busy.
    static int footerKey(const BatteryStore& store);
    static QString subtitle(const BatteryStore& store);
    // Title and message of the unsupported state: a battery that is there but cannot be limited
    // is not "no battery".
    static std::pair<QString, QString> unsupportedTexts(const std::optional<Battery>& snapshot);
    static QString powerLine(const Battery& b);
    static QString modeLine(const Battery& b);
    static QString stateLine(const Battery& b);
    static bool showsFooter(const BatteryStore& store);
    static bool stopEnabled(const BatteryStore& store) {
        return !store.busy() && store.helperReady();
    }
    static bool applyEnabled(const BatteryStore& store) {
        return store.draftChanged() && !store.busy() && store.helperReady();
    }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // What the cards are drawn from, drafts aside: equal inputs keep the cards (and a drag).
    struct CardInputs {
        std::optional<Battery> snapshot;
        QString helper;
        bool busy = false;
        std::optional<QString> lastError;
        bool limiting = false;
        std::optional<QString> timeLine;
        BatteryHistory history;
        bool chargeOffered = false;
        bool registering = false;
        friend bool operator==(const CardInputs&, const CardInputs&) = default;
    };
    CardInputs cardInputs() const;

    void refresh();
    void rebuildHeader(int key);
    void rebuildContent(int key);
    void rebuildFooter();

    BatteryStore& store_;
    QWidget* headerSlot_ = nullptr;
    QShortcut* refreshKey_ = nullptr;
    QPointer<QWidget> page_;
    QPointer<BatteryCards> cards_;
    std::optional<CardInputs> shownCards_;
    int shownKey_ = -1;
    QString shownUnsupported_;
    QString shownHeader_;
    QString shownFooter_;
};

}  // namespace tovra::kit
