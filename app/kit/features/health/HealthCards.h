#pragma once

// The overview's metric cards, always in this order and only when the reading has their data:
// processor, memory, disk, network, power, thermal. Each card is decided by a plain model (what
// it says and shows); HealthCardView draws it and keeps it up to date.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/kit/features/health/HealthStore.h"
#include "app/ui/charts/MeterLevel.h"
#include "app/ui/feedback/StatusChip.h"

namespace tovra::kit {

struct HealthCard {
    enum class Kind { cpu, memory, disk, network, power, thermal };
    struct Chip {
        QString text;
        ui::StatusChip::Kind kind = ui::StatusChip::Kind::neutral;
        friend bool operator==(const Chip&, const Chip&) = default;
    };
    using Line = std::pair<QString, QString>;

    Kind kind = Kind::cpu;
    QString title;
    QString symbol;
    // Header accessory: a text with its tooltip, or a chip.
    std::optional<QString> headerText;
    QString headerTooltip;
    std::optional<Chip> chip;
    // The big figure, tinted as a danger when `danger`, and the caption beside it.
    std::optional<QString> value;
    bool danger = false;
    std::optional<QString> valueNote;
    // Network: the receive and send rates in place of one figure.
    std::optional<std::pair<QString, QString>> rates;
    // Charts: one history (processor, memory) or two on one scale (network).
    std::optional<std::vector<double>> history;
    std::optional<std::vector<double>> history2;
    double historyMax = 100;
    int historyCapacity = HealthStore::historyLength;
    QString historyLabel;
    // Per-core bars: one group of every core, or a P group and an E group.
    std::vector<std::vector<double>> coreGroups;
    bool coresSplit = false;
    QString coresLabel;
    std::optional<double> meter;
    ui::MeterLevel meterLevel = ui::MeterLevel::fine;
    std::vector<Line> lines;
    // Disk: the Trash line and whether it offers a clean.
    std::optional<QString> trash;
    bool trashOffersClean = false;
};

class HealthCards : public QWidget {
    Q_OBJECT
  public:
    // `cpuHistory` and `memoryHistory` are the store's; `canClean` says whether a clean action
    // exists (the disk card offers it beside a large Trash).
    static std::vector<HealthCard> cards(const StatusSnapshot& snapshot,
                                         const std::vector<double>& cpuHistory,
                                         const std::vector<double>& memoryHistory, bool canClean);

    static std::vector<StatusSnapshot::Bluetooth> connectedBluetooth(const StatusSnapshot& s);
    static std::vector<StatusSnapshot::Sensor> sensors(const StatusSnapshot& s);
    // The levels ("85%") in a Bluetooth device's battery text, joined by " · ".
    static QString batteryLevel(const std::optional<std::string>& battery);

    static HealthCard cpuCard(const StatusSnapshot& s, const std::vector<double>& history);
    static HealthCard memoryCard(const StatusSnapshot::Memory& m,
                                 const std::vector<double>& history);
    static HealthCard diskCard(const StatusSnapshot& s, const StatusSnapshot::Disk& d,
                               bool canClean);
    static HealthCard networkCard(const StatusSnapshot& s);
    static HealthCard powerCard(const StatusSnapshot& s);
    static HealthCard thermalCard(const StatusSnapshot& s);
};

}  // namespace tovra::kit
