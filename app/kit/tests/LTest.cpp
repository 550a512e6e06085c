#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/kit/platform/AppPreferences.h"
#include "app/kit/shared/L.h"
#include "base/tests/TempDir.h"

using tovra::kit::L;

namespace {

void writeTable(const QString& path, const QByteArray& json) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(json);
}

}  // namespace

TEST(Strings, MissingKeyShowsTheKeyAndKnownKeysTheirText) {
    EXPECT_EQ(L::text("no.such.key"), "no.such.key");
    EXPECT_FALSE(L::has("no.such.key"));
    EXPECT_EQ(L::text("common.notAvailable.title"), "Not available in this build");
    EXPECT_EQ(&L::bundle(), &L::bundle());
}

TEST(Strings, LanguageTablesOverEnglishAndMergedAcrossFiles) {
    tovra::base::TempDir dir;
    const QString root = QString::fromStdString(dir.path().string());
    writeTable(root + "/en/a.json", R"({"one": "One", "two": "Two %1 of %2"})");
    writeTable(root + "/en/b.json", R"({"three": "Three", "bad": 4})");
    writeTable(root + "/de/a.json", R"({"one": "Eins"})");
    const auto de = L::load(root, "de");
    EXPECT_EQ(de.value("one"), "Eins");
    EXPECT_EQ(de.value("three"), "Three");
    EXPECT_FALSE(de.contains("bad"));  // only texts are taken
    EXPECT_EQ(L::load(root, "fr").value("one"), "One");
    EXPECT_EQ(de.value("two").arg(1).arg(2), "Two 1 of 2");
}

// The language the texts come from: the one saved in Settings when its tables ship, else the
// system's first language that has tables (region dropped when only the language has them),
// else English. A table added later is offered and used as it is, without a word of code.
TEST(Strings, TheSavedLanguageIsUsedWhenItsTablesShipAndOfferedWithSystem) {
    tovra::base::TempDir dir;
    const QString root = QString::fromStdString(dir.path().string());
    writeTable(root + "/en/a.json", R"({"greeting": "Hello", "settings.language.en": "English"})");
    writeTable(root + "/xx/a.json", R"({"greeting": "Xello"})");
    struct Case {
        const char* chosen;
        QStringList system;
        const char* used;
    };
    const std::vector<Case> cases = {
        {"xx", {"en-GB"}, "xx"},
        {"fr", {"xx-YY"}, "xx"},  // saved but not shipped: as the system says
        {"system", {"de-DE", "xx-YY", "en"}, "xx"},
        {"system", {"de-DE"}, "en"},
        {"system", {}, "en"},
    };
    for (const Case& c : cases) {
        const QString used = L::languageFor(c.chosen, c.system, root);
        EXPECT_EQ(used, c.used) << c.chosen;
        EXPECT_EQ(L::load(root, used).value("greeting"), used == "xx" ? "Xello" : "Hello")
            << c.chosen;
    }
    EXPECT_EQ(tovra::kit::AppPreferences::languages(root), (QStringList{"system", "en", "xx"}));
    EXPECT_EQ(tovra::kit::AppPreferences::languages(), (QStringList{"system", "en"}))
        << "the languages that ship today";
}

// A count of exactly one reads in the singular wherever the table has a singular text; other
// counts, keys without one and keys that count nothing keep the general text.
TEST(Strings, ACountOfOneTakesTheSingularText) {
    struct Case {
        const char* key;
        long long count;
        const char* expected;
    } cases[] = {
        {"smart.items %lld", 1, "1 item"},
        {"smart.items %lld", 0, "0 items"},
        {"smart.items %lld", 2, "2 items"},
        {"history.runs %lld", 1, "1 run"},
        {"smart.skipped %lld", 1, "1 skipped"},
        {"smart.items %lld", 9999, "9999 items"},
        {"smart.items %lld", 103000, "103,000 items"},
        {"history.items %lld", 1234567, "1,234,567 items"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(L::format(QString::fromUtf8(c.key), c.count), c.expected) << c.key << c.count;
    // A part of a total counts in the total's number.
    EXPECT_EQ(L::partOf(QStringLiteral("clean.footerCount"), 1, 1), "1 of 1 category");
    EXPECT_EQ(L::partOf(QStringLiteral("clean.footerCount"), 1, 3), "1 of 3 categories");
    EXPECT_EQ(L::partOf(QStringLiteral("clean.footerCount"), 0, 1), "0 of 1 category");
    EXPECT_EQ(L::format(QStringLiteral("clean.partialFinished"), QStringLiteral("X")),
              L::text(QStringLiteral("clean.partialFinished")).arg(QStringLiteral("X")));
}

// Several values fill their placeholders in order, numbers as well as texts.
TEST(Strings, SeveralValuesFillTheirPlaceholdersInOrder) {
    const QString key = QStringLiteral("uninstall.nOfM");
    EXPECT_EQ(L::format(key, 2, 5), "2 of 5");
    EXPECT_EQ(L::format(key, QStringLiteral("2"), 5), "2 of 5");
    EXPECT_EQ(L::format(key, 2LL, 1.5), "2 of 1.5");
}

// Every key the kit's own sources look up has an English text: a typo in a key would otherwise
// show the key to the user.
TEST(Strings, EveryKeyTheKitUsesHasAnEnglishText) {
    const QDir src(QStringLiteral(TOVRA_KIT_SOURCE_DIR));
    const QRegularExpression use(
        QStringLiteral(R"(L::(?:text|format)\(\s*(?:QStringLiteral\()?"([^"]+)\")"));
    QStringList missing;
    for (const QString& sub : {QStringLiteral("shell"), QStringLiteral("features"),
                               QStringLiteral("shared"), QStringLiteral("platform")}) {
        QDirIterator it(src.filePath(sub), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString code = QString::fromUtf8(f.readAll());
            for (auto m = use.globalMatch(code); m.hasNext();) {
                const QString key = m.next().captured(1);
                if (!L::has(key))
                    missing << key + " (" + it.fileName() + ")";
            }
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
}

// Each screen keeps its own table; a key in two of them would show whichever file loads last.
TEST(Strings, NoKeyIsInTwoTables) {
    QHash<QString, QString> owner;
    QStringList twice;
    const QDir dir(QStringLiteral(":/tovra/strings/en"));
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QJsonObject table = QJsonDocument::fromJson(f.readAll()).object();
        ASSERT_FALSE(table.isEmpty()) << name.toStdString();
        for (auto it = table.begin(); it != table.end(); ++it) {
            if (owner.contains(it.key()))
                twice << it.key() + " (" + owner.value(it.key()) + ", " + name + ")";
            owner.insert(it.key(), name);
        }
    }
    EXPECT_TRUE(twice.isEmpty()) << twice.join(", ").toStdString();
}
