#pragma once

// The facts the About pane shows: the app's version, the engine build it runs with (from the
// engine folder's BASE) and the open-source notices (the engine folder's NOTICE). Each is read
// afresh on every call.

#include <QString>
#include <QUrl>
#include <optional>

namespace tovra::kit::AboutInfo {

const QUrl& website();
QString version();
QString build();
QString versionLine();
// From BASE's text: the second word of its first line (at most 12 characters), and " + " and
// the second line when there is one; "–" when the text has no such word.
QString engineBuildFrom(const QString& baseText);
QString engineBuild(const QString& engineDirectory);
std::optional<QString> notice(const QString& engineDirectory);

}  // namespace tovra::kit::AboutInfo
