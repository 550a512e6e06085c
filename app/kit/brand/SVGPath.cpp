#include "app/kit/brand/SVGPath.h"

#include <locale.h>
#include <QByteArray>
#include <cerrno>
#include <clocale>
#include <cstdlib>

namespace tovra::kit::SVGPath {
namespace {

// The C-locale conversion of the whole token, or 0 when any of it is left over.
double number(const QStringList& list, qsizetype k) {
    if (k >= list.size()) {
        return 0;
    }
    const QByteArray bytes = list[k].toUtf8();
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes[0]))) {
        return 0;
    }
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    return end == bytes.constData() + bytes.size() ? value : 0;
}

bool startsWithLetter(const QString& token) {
    return !token.isEmpty() && token.front().isLetter();
}

}  // namespace

QStringList tokens(const QString& text) {
    QStringList out;
    QString buffer;
    auto flush = [&] {
        if (!buffer.isEmpty()) {
            out.push_back(buffer);
            buffer.clear();
        }
    };
    for (QChar c : text) {
        if (c.isLetter()) {
            flush();
            out.push_back(QString(c));
        } else if (c == u' ' || c == u',') {
            flush();
        } else if (c == u'-') {
            flush();
            buffer = QStringLiteral("-");
        } else {
            buffer.append(c);
        }
    }
    flush();
    return out;
}

QPainterPath parse(const QString& text) {
    const QStringList list = tokens(text);
    QPainterPath path;
    QString command = QStringLiteral("M");
    qsizetype i = 0;
    // A command short of numbers at the end of the text is dropped: nothing is read past it.
    auto has = [&](qsizetype count) { return i + count <= list.size(); };
    while (i < list.size()) {
        if (startsWithLetter(list[i])) {
            command = list[i];
            ++i;
        }
        if (command == u"M") {
            if (!has(2)) {
                break;
            }
            path.moveTo(number(list, i), number(list, i + 1));
            command = QStringLiteral("L");
            i += 2;
        } else if (command == u"L") {
            if (!has(2)) {
                break;
            }
            path.lineTo(number(list, i), number(list, i + 1));
            i += 2;
        } else if (command == u"C") {
            if (!has(6)) {
                break;
            }
            path.cubicTo(number(list, i), number(list, i + 1), number(list, i + 2),
                         number(list, i + 3), number(list, i + 4), number(list, i + 5));
            i += 6;
        } else if (command == u"Z") {
            path.closeSubpath();
            // A stray number after a close would otherwise be read as this Z for ever: skip
            // it, as after any command that draws nothing.
            if (i < list.size() && !startsWithLetter(list[i])) {
                command = QString();
            }
        } else {
            ++i;
        }
    }
    return path;
}

}  // namespace tovra::kit::SVGPath
