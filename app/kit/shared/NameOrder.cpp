/*
 * Compares two names from left to right, taking runs of digits as whole numbers and other
 * characters without regard to case. Names that differ only in case or leading zeros compare
 * equal, so 0 does not mean identical strings.
 */
#include "app/kit/shared/NameOrder.h"

namespace tovra::kit {

// Written out because the collator's numeric mode needs ICU, which not every Qt build has.
int compareNames(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros do not change the value.
            qsizetype si = i, sj = j;
            // Stops before the last digit, so "000" keeps one zero to compare.
            while (si + 1 < ei && a[si] == u'0')
                ++si;
            while (sj + 1 < ej && b[sj] == u'0')
                ++sj;
            // Without leading zeros the longer run is the larger number: "file10" follows "file9"
            // by 2 digits to 1, and no run can overflow.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            if (int c =
                    QStringView(a).sliced(si, ei - si).compare(QStringView(b).sliced(sj, ej - sj)))
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QChar x = a[i].toCaseFolded(), y = b[j].toCaseFolded();
        if (x != y)
            return QString::localeAwareCompare(QString(x), QString(y)) < 0 ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

}  // namespace tovra::kit
