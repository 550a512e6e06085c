/*
 * Checks the app's saved preferences, the texts beside the menu bar icon and the autostart entry
 * against real files, the real palette and the session bus. Settings live in two stores, the app's
 * own and the helper's; much of what is checked is which store a value goes to and what is read
 * back when a stored word is unknown, a write fails or the file is broken. Both stores are shared
 * by the whole process, so the preference tests empty them first, while the autostart tests point
 * XDG_CONFIG_HOME at a temporary folder. Tests that change the palette or the message handler put
 * them back themselves.
 */
#include "app/kit/platform/AppPreferences.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>

#include <QFileInfo>
#include <cstring>
#include <fstream>

#include "app/kit/platform/DistributedNotification.h"
#include "app/kit/platform/LaunchAtLogin.h"
#include "app/kit/platform/MenuBarTextPreference.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/FrozenFolder.h"
#include "app/ui/tokens/AppAppearance.h"
#include "base/Process.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

// Gives each preference test two empty stores, so a value read back is either a default or one the
// test wrote.
class AppPreferencesTest : public ::testing::Test {
  protected:
    // Emptied before the test and not after it, so values left by a test that stopped half way do
    // not matter.
    void SetUp() override {
        AppPreferences::defaults()->clear();
        AppPreferences::helperDefaults()->clear();
    }
};

TEST_F(AppPreferencesTest, AppearanceReadsOnlyExactWords) {
    EXPECT_EQ(AppPreferences::appearance(), AppPreferences::Appearance::system);
    AppPreferences::setAppearance(AppPreferences::Appearance::dark);
    EXPECT_EQ(AppPreferences::appearance(), AppPreferences::Appearance::dark);
    // Written past the setter to get a word it would not store. Only "dark" in lower case is
    // known, so "Dark" reads as the system choice.
    AppPreferences::defaults()->setValue("appearance", "Dark");
    EXPECT_EQ(AppPreferences::appearance(), AppPreferences::Appearance::system);
}

TEST_F(AppPreferencesTest, LanguageIsWrittenToBothDomainsAndSystemRemovesIt) {
    EXPECT_EQ(AppPreferences::language(), "system");
    AppPreferences::setLanguage("pt-BR");
    EXPECT_EQ(AppPreferences::language(), "pt-BR");
    EXPECT_EQ(AppPreferences::defaults()->value("AppleLanguages").toStringList(),
              QStringList{"pt-BR"});
    EXPECT_EQ(AppPreferences::helperDefaults()->value("AppleLanguages").toStringList(),
              QStringList{"pt-BR"});
    // "system" is not stored as a word: the key is removed from both stores, and a missing key
    // reads as "system".
    AppPreferences::setLanguage("system");
    EXPECT_EQ(AppPreferences::language(), "system");
    EXPECT_FALSE(AppPreferences::defaults()->contains("AppleLanguages"));
    EXPECT_FALSE(AppPreferences::helperDefaults()->contains("AppleLanguages"));
}

// A change the disk does not take is said (with the cause) and undone in the process too, so
// that what the app shows after it is what it will read at its next start.
TEST_F(AppPreferencesTest, AChangeTheDiskDoesNotTakeIsToldAndUndone) {
    // The values to fall back to are saved while the folder can still be written. A setter returns
    // nullopt when the disk took the change and the cause as text when it did not.
    ASSERT_EQ(AppPreferences::setAppearance(AppPreferences::Appearance::light), std::nullopt);
    ASSERT_EQ(MenuBarTextPreference::setChoice(MenuBarText::health), std::nullopt);
    // Must stay in scope to the end of the test, as all the setters below are meant to fail in
    // this folder.
    testing::FrozenFolder frozen(QFileInfo(AppPreferences::defaults()->fileName()).absolutePath());
    if (!frozen.frozen())
        GTEST_SKIP() << "the settings folder cannot be made unwritable here (no chattr for root)";
    const auto failed = AppPreferences::setAppearance(AppPreferences::Appearance::dark);
    ASSERT_TRUE(failed.has_value());
    // Which cause appears depends on how the folder was closed: missing write permission gives
    // EACCES, the immutable flag set by chattr gives EPERM.
    EXPECT_TRUE(failed->contains(QString::fromLocal8Bit(std::strerror(EPERM))) ||
                failed->contains(QString::fromLocal8Bit(std::strerror(EACCES))))
        << failed->toStdString();
    // Read in the same process, so this shows that the value in memory went back to light and did
    // not stay at the refused dark.
    EXPECT_EQ(AppPreferences::appearance(), AppPreferences::Appearance::light);
    EXPECT_TRUE(AppPreferences::setReduceGlass(true).has_value());
    EXPECT_FALSE(AppPreferences::reduceGlass());
    EXPECT_TRUE(MenuBarTextPreference::setChoice(MenuBarText::cpu).has_value());
    EXPECT_EQ(MenuBarTextPreference::choice(), MenuBarText::health);
}

// A settings file the app cannot parse is kept beside itself before it is written again, and
// the copy is told of until the user saw it; a whole file is left alone.
TEST_F(AppPreferencesTest, AFileThatCannotBeParsedIsKeptAndToldOfOnce) {
    // Makes sure there is a whole settings file on disk before the first rescue looks at it.
    AppPreferences::setAppearance(AppPreferences::Appearance::dark);
    EXPECT_TRUE(AppPreferences::rescueCorruptFiles().isEmpty()) << "a whole file is left alone";
    const QString file = AppPreferences::defaults()->fileName();
    // The first key is well formed, while the last line opens a quote that it never closes. That
    // makes the file unparsable and still leaves something to keep.
    const QByteArray broken = "[General]\nonboarding.completed=true\n\"half a line\n";
    {
        // The inner block closes the file, so its bytes are on disk before the rescue reads it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(broken);
    }
    const QStringList copies = AppPreferences::rescueCorruptFiles();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(copies[0].startsWith(file + ".corrupt-")) << copies[0].toStdString();
    QFile copy(copies[0]);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), broken);
    EXPECT_EQ(AppPreferences::defaults()->value("onboarding.completed").toString(), "true")
        << "what could be read is kept";
    EXPECT_TRUE(AppPreferences::rescueCorruptFiles().isEmpty()) << "the file is whole again";
    // The list of untold copies outlives the rescue that made them: the second rescue found
    // nothing, and the copy is still listed until it is marked as told.
    EXPECT_EQ(AppPreferences::untoldCorruptCopies(), copies);
    AppPreferences::markCorruptCopiesTold();
    EXPECT_TRUE(AppPreferences::untoldCorruptCopies().isEmpty());
    // The copy lies beside the settings file, where clearing the stores in SetUp would not remove
    // it.
    QFile::remove(copies[0]);
}

// The reset empties the app's store only. The menu bar text is kept in the helper's store and so
// stays at cpu.
TEST_F(AppPreferencesTest, ResetClearsTheAppsKeysButNotTheAgentsSuite) {
    AppPreferences::setAppearance(AppPreferences::Appearance::light);
    AppPreferences::setLanguage("de");
    AppPreferences::setReduceGlass(true);
    AppPreferences::setDebugLogging(true);
    AppPreferences::setIncludeEmptyFolders(true);
    MenuBarTextPreference::setChoice(MenuBarText::cpu);
    AppPreferences::resetAppPreferences();
    EXPECT_EQ(AppPreferences::appearance(), AppPreferences::Appearance::system);
    EXPECT_EQ(AppPreferences::language(), "system");
    EXPECT_FALSE(AppPreferences::reduceGlass());
    EXPECT_FALSE(AppPreferences::debugLogging());
    EXPECT_FALSE(AppPreferences::includeEmptyFolders());
    EXPECT_FALSE(AppPreferences::defaults()->contains("AppleLanguages"));
    // The language was written to both stores, so after the reset they differ: the app reads
    // "system" while the helper still has "de".
    EXPECT_EQ(AppPreferences::helperDefaults()->value("AppleLanguages").toStringList(),
              QStringList{"de"});
    EXPECT_EQ(MenuBarTextPreference::choice(), MenuBarText::cpu);
}

TEST_F(AppPreferencesTest, ApplyAppearanceSetsThePaletteAndGoesBackToTheSystemOne) {
    // The palette belongs to the whole application. It is taken before the change to compare with
    // what the system choice brings back at the end.
    const QPalette before = QGuiApplication::palette();
    AppPreferences::setAppearance(AppPreferences::Appearance::dark);
    AppPreferences::applyAppearance();
    EXPECT_EQ(QCoreApplication::instance()->property("tovraAppearance").toString(), "dark");
    // Lightness runs from 0 to 255, so below 128 is the dark half.
    EXPECT_LT(QGuiApplication::palette().color(QPalette::Window).lightness(), 128);
    AppPreferences::setAppearance(AppPreferences::Appearance::system);
    AppPreferences::applyAppearance();
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
}

// Following the system, the palette is the desktop's scheme, and follows its switch at once.
TEST_F(AppPreferencesTest, FollowingTheSystemThePaletteFollowsTheDesktopsScheme) {
    AppPreferences::setAppearance(AppPreferences::Appearance::system);
    AppPreferences::applyAppearance();
    ui::AppAppearance& appearance = ui::AppAppearance::shared();
    // Sets the scheme by hand in place of the desktop's, so the outcome does not depend on the
    // machine's theme. No applyAppearance() follows: the palette has to change with this call.
    appearance.setDesktopScheme(ui::ColorScheme::dark);
    EXPECT_LT(QGuiApplication::palette().color(QPalette::Window).lightness(), 128);
    appearance.setDesktopScheme(ui::ColorScheme::light);
    EXPECT_GT(QGuiApplication::palette().color(QPalette::Window).lightness(), 128);
    // A choice of the app's own holds over the desktop's.
    AppPreferences::setAppearance(AppPreferences::Appearance::dark);
    AppPreferences::applyAppearance();
    appearance.setDesktopScheme(ui::ColorScheme::light);
    EXPECT_LT(QGuiApplication::palette().color(QPalette::Window).lightness(), 128);
    // Takes away the scheme set by hand and goes back to following the system, so later tests do
    // not inherit a dark palette.
    appearance.setDesktopScheme(std::nullopt);
    AppPreferences::setAppearance(AppPreferences::Appearance::system);
    AppPreferences::applyAppearance();
}

TEST_F(AppPreferencesTest, MenuBarTextReadsOnlyKnownWords) {
    EXPECT_EQ(MenuBarTextPreference::choice(), MenuBarText::none);
    MenuBarTextPreference::setChoice(MenuBarText::temperature);
    EXPECT_EQ(MenuBarTextPreference::choice(), MenuBarText::temperature);
    // Menu bar texts are read from the helper's store, and an unknown word there reads as none.
    AppPreferences::helperDefaults()->setValue("menuBarText", "Temperature");
    EXPECT_EQ(MenuBarTextPreference::choice(), MenuBarText::none);
    QStringList words;
    for (MenuBarText text : allMenuBarTexts) {
        words << rawValue(text);
        EXPECT_EQ(menuBarTextFromRaw(rawValue(text)), text);
    }
    // These words are what gets stored, so a changed spelling would turn a saved choice into none.
    // The list also fixes the order of allMenuBarTexts.
    EXPECT_EQ(words, (QStringList{"none", "health", "cpu", "memory", "disk", "temperature"}));
    EXPECT_FALSE(menuBarTextFromRaw("").has_value());
}

// Counts the notices this process posts: the test programs run side by side on one session bus,
// and their notices reach every listener.
class OwnNotices : public QObject {
    Q_OBJECT
  public:
    // D-Bus takes the interface and the signal name apart, so the name is cut at its last dot:
    // "a.b.changed" becomes interface "a.b" and signal "changed". The empty service name matches
    // any sender, which is why onMessage has to sort them.
    explicit OwnNotices(const QString& name) {
        auto bus = QDBusConnection::sessionBus();
        const qsizetype dot = name.lastIndexOf('.');
        listening = bus.connect(QString(), DistributedNotification::objectPath, name.left(dot),
                                name.mid(dot + 1), this, SLOT(onMessage(QDBusMessage)));
    }
    // False when the bus refused the connection; a count of 0 would then prove nothing, so the
    // test asserts this first.
    bool listening = false;
    int count = 0;

  private slots:
    void onMessage(const QDBusMessage& message) {
        // The sender arrives as its unique bus name, and baseService() is the unique name of this
        // process's own connection, so notices from other programs are not counted.
        if (message.service() == QDBusConnection::sessionBus().baseService())
            ++count;
    }
};

TEST_F(AppPreferencesTest, EveryChoicePostsTheNotificationEvenWhenUnchanged) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no D-Bus session bus";
    DistributedNotification listener(MenuBarTextPreference::changed);
    ASSERT_TRUE(listener.isListening());
    // Counts notices from any program on the bus, so it can only be held to a minimum; the exact
    // number is checked on own.count.
    int heard = 0;
    QObject::connect(&listener, &DistributedNotification::received, [&] { ++heard; });
    OwnNotices own(MenuBarTextPreference::changed);
    ASSERT_TRUE(own.listening);
    MenuBarTextPreference::setChoice(MenuBarText::cpu);
    MenuBarTextPreference::setChoice(MenuBarText::cpu);
    EXPECT_TRUE(testing::spinUntil([&] { return own.count >= 2 && heard >= 2; }));
    testing::spinUntil([] { return false; }, 200);  // a third notice of ours would show here
    EXPECT_EQ(own.count, 2);
}

class LaunchAtLoginTest : public ::testing::Test {
  protected:
    // Declared before config_, which reads its path. Destruction goes the other way, so config_
    // goes while the folder still exists.
    base::TempDir tmp_;
    base::ScopedEnv config_{"XDG_CONFIG_HOME", tmp_.path().string()};
};

TEST_F(LaunchAtLoginTest, WritesAnAutostartEntryForThisExecutableAndRemovesIt) {
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    ASSERT_TRUE(LaunchAtLogin::set(true));
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    QFile entry(LaunchAtLogin::entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // The line breaks on both sides make this a match of the whole Exec line, so nothing may
    // follow the program's path.
    EXPECT_TRUE(text.contains(
        "\nExec=" + LaunchAtLogin::execValue(QCoreApplication::applicationFilePath()) + "\n"))
        << text.toStdString();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    ASSERT_TRUE(LaunchAtLogin::set(false));
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
}

// A value is quoted only when the path has a character that needs it: a space, a quote, a dollar
// sign, a backtick, a backslash or a line break. A percent sign needs no quotes but is doubled,
// since a single one starts a field code in a desktop entry.
TEST(LaunchAtLoginExec, QuotesOnlyWhereNeededEscapesAndKeepsPercentLiteral) {
    const std::pair<QString, QString> cases[] = {
        {"/opt/tovra/bin/tovra", "/opt/tovra/bin/tovra"},
        {"/opt/100%f/tovra", "/opt/100%%f/tovra"},
        {"/home/u/dir 100%f/tovra", "\"/home/u/dir 100%%f/tovra\""},
        {"/home/u/it's/tovra", "\"/home/u/it's/tovra\""},
        {"/a\nb", "\"/a\\nb\""},
        {"/a$b/c\"d`e", "\"/a\\\\$b/c\\\\\"d\\\\`e\""},
        {"/a\\b", "\"/a\\\\\\\\b\""},
    };
    // Two layers of escaping add up. Inside quotes a dollar sign gets one backslash, and the
    // file's own string escaping doubles it, giving two. A backslash in the path becomes two by
    // the first layer and four by the second.
    for (const auto& [program, value] : cases)
        EXPECT_EQ(LaunchAtLogin::execValue(program), value) << program.toStdString();
    // Linux adds " (deleted)" to the path of a running program whose file was removed or replaced;
    // the entry has to name the plain path.
    EXPECT_EQ(LaunchAtLogin::programFile("/usr/bin/tovra (deleted)"), "/usr/bin/tovra");
    EXPECT_EQ(LaunchAtLogin::programFile("/usr/bin/tovra"), "/usr/bin/tovra");
}

// Qt takes a plain function as its message handler, which cannot capture a local list, so the list
// is reached through this pointer. While it is null, messages are dropped.
QStringList* capturedLog = nullptr;
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (capturedLog)
        capturedLog->append(message);
}

TEST_F(LaunchAtLoginTest, AFailureLogsOneLineAndReturnsFalse) {
    // A file where the autostart folder should be makes the write fail.
    std::ofstream(tmp_.path() / "autostart") << "x";
    QStringList log;
    // Set before the handler goes in and cleared after it is taken out, so the handler does not
    // run with a pointer to a list that is gone.
    capturedLog = &log;
    auto previous = qInstallMessageHandler(captureMessage);
    const bool ok = LaunchAtLogin::set(true);
    // Put back before anything is checked, because a failed ASSERT leaves the test at once and
    // would keep the capturing handler in place for later tests.
    qInstallMessageHandler(previous);
    capturedLog = nullptr;
    EXPECT_FALSE(ok);
    // One line and no more for a failure. The ASSERT also guards the access to log[0] below.
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("Tovra launch at login: ")) << log[0].toStdString();
}

}  // namespace
}  // namespace tovra::kit

#include "AppPreferencesTest.moc"
