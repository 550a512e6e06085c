#pragma once

// The battery screen's content once a status is known: the level ring, four fact tiles, the
// helper's approval card, the charge limit with its sailing band, the actions (adapter, drain,
// charge to full), the store's last error, a note while a limit holds and a day of charge
// levels. Everything is drawn from the status and the store; sliders write the store's drafts
// and buttons start its commands. The choices are pure functions, so tests read them off tables.

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/kit/features/battery/BatteryStore.h"
#include "app/ui/charts/MeterLevel.h"
#include "app/ui/charts/TimelineChart.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {
class SliderRow;
}

namespace tovra::kit {

class BatteryCards : public QWidget {
    Q_OBJECT
  public:
    using Battery = EngineEvent::Battery;

    BatteryCards(BatteryStore& store, const Battery& snapshot, QWidget* parent = nullptr);
    // The sliders and the sail note follow the store's drafts without a rebuild, so a drag in
    // progress is never cut off.
    void syncDrafts();

    enum class HealthWord { good, fair, service };
    static std::optional<HealthWord> healthWord(std::optional<long long> health);
    static QString healthText(HealthWord word);

    struct RingLook {
        double fraction = 0;
        QString value;
        ui::MeterLevel level = ui::MeterLevel::fine;
        ui::ColorPair tint;
        std::optional<QString> symbol;
        friend bool operator==(const RingLook&, const RingLook&) = default;
    };
    static RingLook ringLook(const Battery& b);

    struct Fact {
        QString title;
        QString value;
        QString symbol;
        std::optional<QString> detail;
        std::optional<double> meter;
        std::optional<ui::ColorPair> tint;
        friend bool operator==(const Fact&, const Fact&) = default;
    };
    static std::vector<Fact> facts(const Battery& b);

    // "87 %", "45 W", "32 °C"; "–" for a missing value.
    static QString percentText(std::optional<long long> v);
    static QString temperatureText(std::optional<double> celsius);

    static bool showsHelperCard(const Battery& b, const QString& helper);
    static QString helperMessageKey(const QString& helper);
    // The level at which charging starts again, as the sail slider's note shows it.
    static long long sailNoteValue(double draftLimit, double draftSail);

    struct ActionRow {
        enum class Kind { adapterOn, adapterOff, drain, charge };
        Kind kind;
        QString title;
        QString note;
        QString symbol;
        bool enabled = false;
        friend bool operator==(const ActionRow&, const ActionRow&) = default;
    };
    static bool showsActions(const Battery& b) { return b.canLimit || b.canCutAdapter; }
    // The rows' own conditions; the whole card is off while busy or without the helper.
    static std::vector<ActionRow> actionRows(const Battery& b);
    static bool actionsEnabled(const BatteryStore& store) {
        return store.helperReady() && !store.busy();
    }

    static std::vector<ui::TimelineChart::Point> historyPoints(const BatteryHistory& history);

  private:
    QWidget* ring(const Battery& b);
    QWidget* factsGrid(const Battery& b);
    QWidget* helperCard();
    QWidget* chargeOfferCard();
    QWidget* limitCard();
    QWidget* actionsCard(const Battery& b);
    QWidget* actionRow(const ActionRow& row, bool cardEnabled);
    QWidget* historyCard();

    BatteryStore& store_;
    ui::SliderRow* limitRow_ = nullptr;
    ui::SliderRow* sailRow_ = nullptr;
};

}  // namespace tovra::kit
