#include "app/ui/typography/VisibleName.h"

namespace tovra::ui {
namespace {

bool bidiControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Controls that break a line or do nothing visible where they stand: C0, DEL, the next-line
// control and the two Unicode separators.
bool hidden(char16_t c) {
    return c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029 || bidiControl(c);
}

}  // namespace

bool hasHiddenMarks(const QString& name) {
    for (const QChar c : name) {
        if (hidden(c.unicode())) {
            return true;
        }
    }
    return false;
}

QString visibleName(const QString& name) {
    if (!hasHiddenMarks(name)) {
        return name;
    }
    QString out;
    out.reserve(name.size() + 8);
    for (const QChar qc : name) {
        const char16_t c = qc.unicode();
        if (!hidden(c)) {
            out += qc;
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else {
            // "\x7F" for the one-byte controls, "\u202E" for the rest, hex digits in capitals.
            const int digits = c <= 0xFF ? 2 : 4;
            out += QLatin1String(c <= 0xFF ? "\\x" : "\\u") +
                   QString::number(c, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
        }
    }
    return out;
}

}  // namespace tovra::ui
