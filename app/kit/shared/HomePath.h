#pragma once

// Paths under the user's home folder shown in the "~" form. Only whole path components match:
// with the home /home/bob, /home/bobby/x stays as it is.

#include <QString>

namespace tovra::kit {

QString abbreviateHomePath(const QString& path);
// The same with a given home folder (a trailing "/" on it is ignored).
QString abbreviateHomePath(const QString& path, const QString& home);

}  // namespace tovra::kit
