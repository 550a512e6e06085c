// How the kit's texts are used: a text with placeholders must be filled, and a key looked up
// with arguments must have somewhere to put them.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include "app/kit/shared/L.h"

namespace tovra::kit {
namespace {

// The highest %n in a text (0 for none).
int highestPlaceholder(const QString& text) {
    int highest = 0;
    static const QRegularExpression mark(QStringLiteral("%(\\d+)"));
    for (auto m = mark.globalMatch(text); m.hasNext();) {
        highest = std::max(highest, m.next().captured(1).toInt());
    }
    return highest;
}

TEST(LocalizationRules, PlaceholdersAreFilledAndFormatsHavePlaceholders) {
    const QRegularExpression use(
        QStringLiteral(R"(L::(text|format)\(\s*(?:QStringLiteral\()?"([^"]+)\")"));
    QStringList faults;
    QDirIterator it(QStringLiteral(TOVRA_KIT_SOURCE_DIR), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/tests/"))) {
            continue;
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString code = QString::fromUtf8(f.readAll());
        for (auto m = use.globalMatch(code); m.hasNext();) {
            const auto match = m.next();
            const QString key = match.captured(2);
            if (!L::has(key)) {
                continue;  // a missing text is another test's fault
            }
            const int placeholders = highestPlaceholder(L::text(key));
            if (match.captured(1) == QLatin1String("text") && placeholders > 0) {
                faults << key + " is shown with its placeholders unfilled (" + it.fileName() + ")";
            }
            if (match.captured(1) == QLatin1String("format") && placeholders == 0) {
                faults << key + " has nowhere to put its arguments (" + it.fileName() + ")";
            }
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
}

// Every table file is a flat object of texts, and no text is empty (an empty text would show
// nothing at all, worse than the key).
TEST(LocalizationRules, TablesHoldOnlyNonEmptyTexts) {
    for (const auto& [key, text] : L::bundle().asKeyValueRange()) {
        EXPECT_FALSE(text.trimmed().isEmpty()) << key.toStdString();
    }
    EXPECT_TRUE(L::has("nav.smartScan"));
}

// The button that scans a screen's results again reads alike on every screen.
TEST(LocalizationRules, EveryScreenScansAgainInOneWording) {
    const QString text = L::text(QStringLiteral("smart.scanAgain"));
    for (const char* key :
         {"duplicates.rescan", "installers.rescan", "projects.rescan", "disk.rescan"})
        EXPECT_EQ(L::text(QString::fromLatin1(key)), text) << key;
}

// The agent lives in the panel's tray here: no text sends a person looking for a menu bar.
TEST(LocalizationRules, TextsNameThePanelAndItsTrayNotAMenuBar) {
    static const QRegularExpression menuBar(QStringLiteral("menu[ -]?bar"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (const auto& [key, text] : L::bundle().asKeyValueRange())
        EXPECT_FALSE(menuBar.match(text).hasMatch())
            << key.toStdString() << ": " << text.toStdString();
}

}  // namespace
}  // namespace tovra::kit
