#pragma once

// The texts of the disk explorer screen, worked out from the store alone so that the views stay
// thin and the wording rules can be checked without a window.

#include <QString>
#include <optional>

#include "app/kit/features/disk/DiskStore.h"
#include "app/ui/controls/ConfirmDialogContent.h"

namespace tovra::kit::DiskScreenText {

// A size as the screen writes it: "…" while provisional, "+" when only partly known, the
// unknown-size text when there is no usable size.
QString sizeText(std::optional<qint64> bytes, DiskStore::SizeState state, bool provisional);
// Why a size is not whole, in words: how many places below could not be read and why ("Not
// counted: 2 folders that could not be read (No permission)"), or that the measurement stopped
// at its time limit.
QString unreadText(const DiskStore::Unread& unread);
// The same in a few words, for a list row ("2 folders unread · No permission").
QString unreadBrief(const DiskStore::Unread& unread);
// The size of the ticked paths, "+" when some of it is not fully known.
QString moveSizeText(const DiskStore& store);
// The line that ends a Trash run: moved count, bytes, skips by reason, the paths found gone
// already ("No longer there: ~/x", home written "~"); a stopped run says so and names what was
// not moved.
QString doneLine(const DiskStore& store, const QString& home = QString());
std::optional<QString> statusLine(const DiskStore& store);
ui::ConfirmDialogContent confirmContent(const DiskStore& store, const QString& home);
// `path` with the home folder written "~".
QString abbreviate(const QString& path, const QString& home);
QString rowTitle(const DiskStore::OverviewRow& row);
// The subtitle of a folder-tab row: when the item was last opened, relative to `now`
// ("Opened 3 days ago"); none without a last-access time.
std::optional<QString> lastOpened(const DiskStore::Node& node, const QDateTime& now);
QString symbolFor(const QString& key);

}  // namespace tovra::kit::DiskScreenText
