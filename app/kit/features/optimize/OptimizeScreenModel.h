#pragma once

// Every decision of the Optimize screen as a plain function of the store: texts, row states,
// chips, the machine card's meters and what the bottom bar holds. The view only applies them.

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "app/kit/features/optimize/OptimizeStore.h"
#include "app/ui/lists/CheckNode.h"
#include "app/ui/lists/TaskStatus.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit::OptimizeScreen {

using Entry = OptimizeStore::Entry;

// A key looked up alone; when the tables lack it, the fallback.
QString composed(const QString& key, const QString& fallback);
// A key made of a fixed prefix and an id or raw value, with no fallback: a missing text shows
// the key.
QString composedText(const QString& prefix, const QString& rest);

std::optional<QString> headerSubtitle(const OptimizeStore& store);
bool showsCheckAgain(const OptimizeStore::Phase& phase);
// 0 idle or checking, 1 ready, 2 running, 3 done, 4 failed.
int stageNumber(const OptimizeStore::Phase& phase);
QString failureTitle(const QString& code);
QString failureMessage(const QString& code);

QString taskTitle(const Entry& entry);
QString shortText(const Entry& entry);
QString detailText(const Entry& entry);
QString subtitle(const OptimizeStore& store, const Entry& entry);
ui::TaskStatus status(const OptimizeStore& store, const Entry& entry);
std::vector<ui::CheckNode::Chip> chips(const OptimizeStore& store, const Entry& entry);
QStringList notes(const OptimizeStore& store, const Entry& entry);
bool dimmed(const OptimizeStore& store, const Entry& entry);

struct Meter {
    QString value;
    std::optional<double> fraction;
    ui::ColorPair tint;
    bool operator==(const Meter&) const = default;
};
Meter memoryMeter(const OptimizeStore::SystemInfo& info);
std::optional<Meter> diskMeter(const OptimizeStore::SystemInfo& info);
QString uptimeText(double seconds);
QString diagnosisText(const OptimizeStore::Diagnosis& line);

QString estimateText(int seconds);
QString doneLine(const std::map<OptimizeStore::Outcome, int>& counts);

enum class Bar { checking, none, actions, running, done };
Bar bottomBar(const OptimizeStore& store);

}  // namespace tovra::kit::OptimizeScreen
