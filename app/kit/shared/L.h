#pragma once

// The app's texts: every user-visible text is a key looked up in the string tables compiled into
// the kit (resources/strings/<language>/*.json, flat objects of key → text, merged). A key
// without a text yields the key itself, so a missing translation is visible, never blank. The
// language is the one chosen in Settings, else the system's first language that has tables;
// a folder of tables added under resources/strings is a language offered and used as it is.

#include <QHash>
#include <QString>
#include <QStringView>
#include <type_traits>

namespace tovra::kit {

class L {
  public:
    // Where the kit's tables are: one folder per language code ("en", "pt-BR").
    static constexpr const char* stringsRoot = ":/tovra/strings";

    // The merged table of the current language over English; built once, on first use, and kept
    // for the life of the process. Safe to call from any thread.
    static const QHash<QString, QString>& bundle();
    // The language `bundle()` uses: `chosen` when tables for it are under `root`, else for
    // "system" the first of `system` (the system's languages, "pt-BR" then "pt") that has them,
    // else "en".
    static QString languageFor(const QString& chosen, const QStringList& system,
                               const QString& root = QString::fromLatin1(stringsRoot));

    // The text of `key`, or `key` itself when no table holds it.
    static QString text(const QString& key);
    static bool has(const QString& key);

    // A text with Qt's %1…%n placeholders filled in order. A counting key ("… %lld") whose
    // count is exactly 1 takes its singular text, "<key>|one", when the table has one, so
    // English reads "1 item" where the general text says "%1 items"; its count is written with
    // the language's thousands separator from five digits on ("103,000 items").
    template <typename First, typename... Rest>
    static QString format(const QString& key, const First& first, const Rest&... rest) {
        QString pattern = text(key);
        if constexpr (std::is_integral_v<First>) {
            if (key.endsWith(QStringLiteral("%lld"))) {
                const QString one = key + QStringLiteral("|one");
                if (first == 1 && has(one))
                    pattern = text(one);
                if constexpr (sizeof...(Rest) == 0)
                    return pattern.arg(count(qint64(first)));
                else
                    return pattern.arg(count(qint64(first)), value(rest)...);
            }
        }
        if constexpr (sizeof...(Rest) == 0)
            return pattern.arg(first);
        else
            return pattern.arg(value(first), value(rest)...);
    }

    // "<part> of <total> <noun>" where the noun follows the total: "1 of 1 category".
    static QString partOf(const QString& key, qint64 part, qint64 total);

    // A count as the language writes it, with its thousands separator from five digits on.
    static QString count(qint64 n);

  private:
    // Each of several values as the text a lone arg() makes of it: given more than one, arg()
    // would read a number after the first value as that value's field width.
    template <typename T>
    static decltype(auto) value(const T& v) {
        if constexpr (std::is_arithmetic_v<T>)
            return QStringLiteral("%1").arg(v);
        else
            return (v);
    }

  public:
    // Loads the tables of `language` (e.g. "de") over English from `root` (a resource or disk
    // folder holding one sub-folder per language); what `bundle()` does with the kit's own
    // tables and the system's language. Exposed for tests.
    static QHash<QString, QString> load(const QString& root, const QString& language);
};

}  // namespace tovra::kit
