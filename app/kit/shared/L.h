#pragma once

// The app's texts: every user-visible text is a key looked up in the string tables compiled into
// the kit (resources/strings/<language>/*.json, flat objects of key → text, merged). A key
// without a text yields the key itself, so a missing translation is visible, never blank.

#include <QHash>
#include <QString>
#include <QStringView>

namespace tovra::kit {

class L {
  public:
    // The merged table of the current language over English; built once, on first use, and kept
    // for the life of the process. Safe to call from any thread.
    static const QHash<QString, QString>& bundle();

    // The text of `key`, or `key` itself when no table holds it.
    static QString text(const QString& key);
    static bool has(const QString& key);

    // A text with Qt's %1…%n placeholders filled in order.
    template <typename... Args>
    static QString format(const QString& key, const Args&... args) {
        return text(key).arg(args...);
    }

    // Loads the tables of `language` (e.g. "de") over English from `root` (a resource or disk
    // folder holding one sub-folder per language); what `bundle()` does with the kit's own
    // tables and the system's language. Exposed for tests.
    static QHash<QString, QString> load(const QString& root, const QString& language);
};

}  // namespace tovra::kit
