#pragma once

// The card that lists what a run skipped, grouped by the engine's reason, one group open at a
// time. The grouping and texts are plain functions so that every screen words them alike.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/ui/tokens/AppPalette.h"

class QVBoxLayout;

namespace tovra::kit {

struct SkippedEntry {
    QString path;
    QString reason;  // the engine's reason word
    std::optional<QString> detail;
    friend bool operator==(const SkippedEntry&, const SkippedEntry&) = default;
};

struct SkippedGroup {
    QString id;
    QStringList paths;
    QList<std::optional<QString>> details;  // parallel to paths
    friend bool operator==(const SkippedGroup&, const SkippedGroup&) = default;
};

namespace SkippedGroups {

// The nine group ids in the order the card shows them.
const QStringList& order();
// A reason's group: most reasons are their own group; "no_permission" joins "failed", and any
// reason not in the order (also the empty one) goes to "other". Exact, case-sensitive.
QString groupFor(const QString& reason);
// The non-empty groups in order, each keeping its entries' order.
QList<SkippedGroup> groups(const QList<SkippedEntry>& entries);
// An entry's detail as shown: none when blank; else the text of "skipDetail.<detail, trimmed,
// lowered, spaces as underscores>" when one exists, else the trimmed detail as the engine wrote it.
std::optional<QString> why(const std::optional<QString>& detail);
QString title(const QString& id);
// A screen's own note ("<prefix>.<id>") first, else the shared one.
QString note(const QString& id, const std::optional<QString>& notePrefix);

}  // namespace SkippedGroups

class SkippedCard : public QWidget {
    Q_OBJECT
  public:
    // Paths listed under an open group; the rest are counted in one line.
    static constexpr int kListedPaths = 200;

    SkippedCard(const QString& title, QList<SkippedEntry> entries,
                std::function<QString(const QString&)> abbreviate,
                std::optional<QString> notePrefix, QWidget* parent = nullptr);

    const std::optional<QString>& openGroup() const { return open_; }
    // Opens `id`, or closes it when it is the open one.
    void toggle(const QString& id);
    // The rows of each group, in order (a CountRow per group).
    const QList<QWidget*>& groupRows() const { return rows_; }
    // The list under the open group, when one is open.
    QWidget* openList() const { return list_; }
    // The colour of the reason lines under the paths.
    static ui::ColorPair whyColor();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuild();

    QList<SkippedEntry> entries_;
    QList<SkippedGroup> groups_;
    std::function<QString(const QString&)> abbreviate_;
    std::optional<QString> notePrefix_;
    std::optional<QString> open_;
    QVBoxLayout* body_;
    QList<QWidget*> rows_;
    QWidget* list_ = nullptr;
};

}  // namespace tovra::kit
