#pragma once

// The processes tab: the reading's top processes twice, by processor use and by memory, with the
// ones the status tool flagged for sustained high processor use marked, and notices for zombie
// processes and a process list that is out of date. Shows only; it acts on no process. A new
// reading with as many processes and the same notices updates the rows in place.

#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/kit/sources/StatusSnapshot.h"
#include "app/ui/charts/MeterLevel.h"
#include "app/ui/lists/CheckNode.h"

namespace tovra::ui {
class UsageRow;
}

namespace tovra::kit {

class ProcessPanels : public QWidget {
    Q_OBJECT
  public:
    struct Row {
        QString title;
        std::vector<ui::CheckNode::Chip> chips;
        std::optional<QString> detail;
        QString value;
        double fraction = 0;
        ui::MeterLevel level = ui::MeterLevel::fine;
        friend bool operator==(const Row&, const Row&) = default;
    };

    static std::vector<Row> byCPU(const StatusSnapshot& snapshot);
    static std::vector<Row> byMemory(const StatusSnapshot& snapshot);
    // None unless the reading counts at least one zombie.
    static std::optional<QString> zombieNotice(const StatusSnapshot& snapshot);
    static bool alerted(const StatusSnapshot& snapshot, const StatusSnapshot::Process& process);

    explicit ProcessPanels(const StatusSnapshot& snapshot, QWidget* parent = nullptr);
    void setSnapshot(const StatusSnapshot& snapshot);

  private:
    struct Shape {
        std::size_t rows = 0;
        std::optional<QString> zombies;
        bool stale = false;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    void build(const StatusSnapshot& snapshot, const Shape& shape);

    Shape shape_;
    QWidget* shown_ = nullptr;
    std::vector<ui::UsageRow*> cpuRows_, memoryRows_;
};

}  // namespace tovra::kit
