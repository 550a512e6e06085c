#pragma once

// A path is bytes, and a name need not be UTF-8. Screens that keep paths as QString hold them in
// this lossless form: the characters of valid UTF-8 as they are, and every other byte b as the
// lone low surrogate U+DC00 + b, which no QString decoded from UTF-8 ever holds. Text drawn
// from it shows each such byte as U+FFFD; the bytes go back to the engine exactly.

#include <QString>
#include <QUrl>
#include <string>
#include <string_view>

namespace tovra::ui {

QString pathFromBytes(std::string_view bytes);
std::string pathToBytes(const QString& path);
// What a person reads: each byte that is not text as U+FFFD.
QString readablePath(const QString& path);
// The file: link of a path, its bytes percent-encoded as they are.
QUrl fileUrl(const QString& path);
// The path a file: link names, in the lossless form (its percent-encoded bytes as they are).
QString pathFromFileUrl(const QUrl& url);

}  // namespace tovra::ui
