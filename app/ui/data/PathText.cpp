/*
 * Converts paths between raw bytes, the lossless QString form, readable text and file URLs. The
 * URL functions go through the byte form in both directions, so a name that is not UTF-8 survives
 * the round trip.
 */
#include "app/ui/data/PathText.h"

#include "base/Utf8.h"

namespace tovra::ui {
namespace {

constexpr char16_t kByteBase = 0xDC00;

bool isByte(const QString& s, qsizetype i) {
    const QChar c = s.at(i);
    // A low surrogate that ends a pair is half of a character, not a byte.
    return c.isLowSurrogate() && (i == 0 || !s.at(i - 1).isHighSurrogate()) &&
           c.unicode() >= kByteBase + 0x80 && c.unicode() <= kByteBase + 0xFF;
}

}  // namespace

QString pathFromBytes(std::string_view bytes) {
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // A U+FFFD in the result is the decoder's or the name's own: only then look closer.
    if (!text.contains(QChar(0xFFFD)) || base::isValidUtf8(bytes))
        return text;
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t len = base::utf8SequenceAt(bytes, i);
        if (len == 0) {
            // The byte 0xFF becomes U+DCFF. Only one byte is consumed, so valid text right after
            // it is still decoded.
            out += QChar(static_cast<char16_t>(kByteBase + static_cast<unsigned char>(bytes[i])));
            ++i;
            continue;
        }
        out += QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(len));
        i += len;
    }
    return out;
}

std::string pathToBytes(const QString& path) {
    std::string out;
    // The start of the text not yet written out; it is still 0 after the loop only if no byte was
    // found.
    qsizetype from = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!isByte(path, i))
            continue;
        out += path.mid(from, i - from).toStdString();
        out += static_cast<char>(path.at(i).unicode() - kByteBase);
        from = i + 1;
    }
    if (from == 0)
        return path.toStdString();
    out += path.mid(from).toStdString();
    return out;
}

QString readablePath(const QString& path) {
    QString out = path;
    // Tests the untouched path, not the copy being changed; both keep the same length, so the
    // index fits both.
    for (qsizetype i = 0; i < out.size(); ++i)
        if (isByte(path, i))
            out[i] = QChar(0xFFFD);
    return out;
}

QUrl fileUrl(const QString& path) {
    const QByteArray bytes = QByteArray::fromStdString(pathToBytes(path));
    // The slash is exempt from encoding and stays a separator, while a literal percent sign
    // becomes %25.
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

QString pathFromFileUrl(const QUrl& url) {
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return pathFromBytes(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

}  // namespace tovra::ui
