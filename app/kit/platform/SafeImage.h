#pragma once

// Decoding pictures from files the app does not control (thumbnails, previews): only common
// raster formats, recognised by their content, and never more memory than a fixed limit, so a
// crafted or huge file fails instead of taking the app down.

#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

namespace tovra::kit::SafeImage {

// Formats decoded at all, by the name Qt's reader gives after looking at the content.
const QStringList& allowedFormats();
// The most a decode may allocate, in megabytes, and the most pixels an image may have.
inline constexpr int allocationLimitMB = 256;
inline constexpr qint64 maxPixels = 64LL * 1024 * 1024;

// The image at `path` with its longer side at most `maxSide` pixels (0: full size), turned as
// its metadata says; none for a disallowed format, an image over the limits or a broken file.
std::optional<QImage> decode(const QString& path, int maxSide);

}  // namespace tovra::kit::SafeImage
