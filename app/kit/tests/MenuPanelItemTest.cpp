// The agent's panel pieces that the popover's own tests leave out: the item's menu as the panel
// reads it over dbusmenu, and the application icons of the busiest processes.

#include <gtest/gtest.h>

#include <unistd.h>
#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>

#include "app/kit/features/menubar/RunningAppIcon.h"
#include "app/kit/platform/StatusNotifierItem.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

// Exercises two pieces in-process: a StatusNotifierItem, through the D-Bus adaptors found among
// its child objects, and RunningAppIcon, over a made-up proc tree and applications folder. The
// first test follows one QMenu both ways, out as a layout tree of DBusMenuNode values and back in
// as click events that trigger its actions. The second counts the adaptor's signals to show when a
// label or tooltip is announced, then checks the icon's bytes. The last links process numbers to
// programs and programs to desktop entries, ending in a pixmap or nothing.
QString label(const DBusMenuNode& n) {
    return n.properties.value("label").toString();
}

TEST(MenuPanelItem, MenuReadsAsThePanelDrawsItAndClicksReachTheActions) {
    QMenu menu;
    int opened = 0;
    menu.addAction("Open &Tovra", [&] { ++opened; });
    menu.addSeparator();
    QMenu* texts = menu.addMenu("Menu Bar Text");
    auto* group = new QActionGroup(texts);
    for (const char* name : {"None", "CPU_Usage"}) {
        QAction* a = texts->addAction(name);
        a->setCheckable(true);
        // The group is exclusive by default, and the layout is expected to report its checkable
        // members as radio entries rather than check marks.
        a->setActionGroup(group);
    }
    int prepared = 0;
    // The check is set only when the submenu is about to show, so the first layout must report
    // toggle-state 0 for CPU_Usage and the one after AboutToShow must report 1.
    QObject::connect(texts, &QMenu::aboutToShow, [&] {
        ++prepared;
        texts->actions()[1]->setChecked(true);
    });
    QAction* off = menu.addAction("Fish && Chips");
    off->setEnabled(false);

    StatusNotifierItem item("tovra-menu");
    item.setMenu(&menu);
    DBusMenuAdaptor& adaptor = *item.findChild<DBusMenuAdaptor*>();
    DBusMenuNode root;
    // Asks from the root, number 0, with depth -1 for the whole tree; the ids in this result
    // address the later calls, and the returned revision is the baseline for the comparison after
    // the submenu opens.
    const uint revision = adaptor.GetLayout(0, -1, {}, root);
    ASSERT_EQ(root.children.size(), 4);
    EXPECT_EQ(label(root.children[0]), QString("Open _Tovra")) << "the mnemonic in dbusmenu's form";
    EXPECT_EQ(root.children[1].properties.value("type").toString(), QString("separator"));
    const DBusMenuNode& sub = root.children[2];
    EXPECT_EQ(sub.properties.value("children-display").toString(), QString("submenu"));
    ASSERT_EQ(sub.children.size(), 2);
    EXPECT_EQ(label(sub.children[1]), QString("CPU__Usage")) << "a literal underscore is doubled";
    EXPECT_EQ(sub.children[1].properties.value("toggle-type").toString(), QString("radio"));
    EXPECT_EQ(sub.children[1].properties.value("toggle-state").toInt(), 0);
    EXPECT_EQ(label(root.children[3]), QString("Fish & Chips"));
    // The default of true stands in for a property that is left out, so only an explicit false
    // passes.
    EXPECT_FALSE(root.children[3].properties.value("enabled", true).toBool());

    // Opening the submenu runs its preparation, which the next layout shows.
    adaptor.AboutToShow(sub.id);
    EXPECT_EQ(prepared, 1);
    DBusMenuNode again;
    EXPECT_GT(adaptor.GetLayout(sub.id, 1, {}, again), revision) << "a changed check is news";
    EXPECT_EQ(again.children[1].properties.value("toggle-state").toInt(), 1);

    // Clicks run after the bus call returns; a disabled entry and unknown numbers do nothing.
    adaptor.Event(root.children[0].id, "clicked", QDBusVariant(0), 0);
    adaptor.Event(root.children[3].id, "clicked", QDBusVariant(0), 0);
    adaptor.Event(9999, "clicked", QDBusVariant(0), 0);
    // Checked before the event loop spins: the click on the first entry must still be pending
    // here.
    EXPECT_EQ(opened, 0);
    ASSERT_TRUE(testing::spinUntil([&] { return opened == 1; }));
    // Two numbers are asked for and one entry comes back, as 9999 belongs to no menu entry.
    EXPECT_EQ(adaptor.GetGroupProperties({root.children[0].id, 9999}, {}).size(), 1);
}

TEST(MenuPanelItem, LabelAndTooltipAnnounceOnlyChanges) {
    StatusNotifierItem item("tovra-menu");
    SniItemAdaptor& adaptor = *item.findChild<SniItemAdaptor*>();
    int labels = 0, tips = 0;
    QObject::connect(&adaptor, &SniItemAdaptor::XAyatanaNewLabel, [&] { ++labels; });
    QObject::connect(&adaptor, &SniItemAdaptor::NewToolTip, [&] { ++tips; });
    // Each text is set twice with the same value; the repeat must emit no signal, so both counters
    // end at 1.
    item.setLabel("87");
    item.setLabel("87");
    item.setToolTip("Tovra", "Health Score: 87");
    item.setToolTip("Tovra", "Health Score: 87");
    EXPECT_EQ(adaptor.label(), QString("87"));
    EXPECT_EQ(adaptor.toolTip().text, QString("Health Score: 87"));
    EXPECT_EQ(labels, 1);
    EXPECT_EQ(tips, 1);
    QImage mark(22, 22, QImage::Format_ARGB32);
    // Four different channel values make a swapped byte order visible: alpha 255, red 1, green 2,
    // blue 3 must come out as ff 01 02 03.
    mark.fill(QColor(1, 2, 3, 255));
    item.setIcon(QIcon(QPixmap::fromImage(mark)));
    const SniPixmaps pixmaps = adaptor.iconPixmap();
    ASSERT_FALSE(pixmaps.isEmpty());
    const SniPixmap& p = pixmaps.front();
    EXPECT_EQ(p.argb.size(), p.width * p.height * 4);
    EXPECT_EQ(p.argb.left(4), QByteArray("\xff\x01\x02\x03", 4)) << "ARGB in network order";
}

TEST(MenuPanelItem, ProcessIconsComeFromTheDesktopEntryOfTheirProgram) {
    const base::TempDir tmp;
    const QString root = testing::q(tmp.path());
    QDir(root).mkpath("proc/41");
    QDir(root).mkpath("proc/42");
    QDir(root).mkpath("apps/sub");
    QDir(root).mkpath("bin");
    QImage icon(8, 8, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    ASSERT_TRUE(icon.save(root + "/red.png"));
    auto write = [&](const QString& path, const QByteArray& text) {
        QFile f(root + "/" + path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // This entry lies in a subfolder and starts its program through env with a variable, so
    // finding it takes both a recursive search and skipping those words of Exec.
    write("apps/sub/editor.desktop",
          "[Desktop Entry]\nType=Application\nName=Editor\n"
          "Exec=env GDK_BACKEND=x11 /opt/editor/bin/editor %F\n"
          "Icon=" +
              QFile::encodeName(root) + "/red.png\n");
    write("apps/tool.desktop", "[Desktop Entry]\nName=Tool\nExec=tool\n");  // no icon
    // The link's target is never created in this test, so the match has to work from the path the
    // link holds.
    ASSERT_EQ(::symlink("/opt/editor/bin/editor", QFile::encodeName(root + "/proc/41/exe")), 0);
    ASSERT_EQ(::symlink("/usr/bin/tool", QFile::encodeName(root + "/proc/42/exe")), 0);

    RunningAppIcon icons(root + "/proc", {root + "/apps"});
    const auto editor = icons(41);
    ASSERT_TRUE(editor.has_value());
    EXPECT_EQ(editor->pixmap(8).toImage().pixelColor(4, 4), QColor(Qt::red));
    EXPECT_FALSE(icons(42)) << "an entry without an icon";
    EXPECT_FALSE(icons(43)) << "a finished process";
    EXPECT_FALSE(icons(std::nullopt));
    // 2^40 does not fit a 32-bit process id, so it must give nothing rather than be cut down to
    // another number.
    EXPECT_FALSE(icons(std::int64_t(1) << 40)) << "no such process id";

    // Expected results of picking the program from an Exec line: env and its assignments are
    // skipped, folders are dropped, a quoted path keeps its space, and an empty line gives an
    // empty name.
    const std::pair<const char*, const char*> execs[] = {
        {"firefox %u", "firefox"},
        {"env MOZ_X=1 /usr/bin/firefox-esr %u", "firefox-esr"},
        {"\"/opt/My App/app\" --x", "app"},
        {"", ""}};
    for (const auto& [exec, program] : execs)
        EXPECT_EQ(RunningAppIcon::program(exec), QString(program)) << exec;
}

}  // namespace
}  // namespace tovra::kit
