#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <mutex>

#include "app/ui/search/QuickLookBridge.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tests/support/PrivateBus.h"

namespace tovra::ui {
namespace {
namespace quicklook_test {

// A panel that records what the bridge asks of it.
struct FakePanel : PreviewPanel {
    bool created = false;
    bool visible = false;
    const QuickLookBridge* source = nullptr;
    std::vector<qsizetype> shown;
    int closes = 0;
    bool exists() const override { return created; }
    bool isVisible() const override { return visible; }
    const QuickLookBridge* dataSource() const override { return source; }
    void open(QuickLookBridge* s) override {
        created = true;
        visible = true;
        source = s;
    }
    void close() override {
        visible = false;
        ++closes;
    }
    void show(qsizetype index) override { shown.push_back(index); }
};

std::vector<QUrl> files(int n) {
    std::vector<QUrl> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(QUrl::fromLocalFile(QStringLiteral("/tmp/f%1.txt").arg(i)));
    }
    return out;
}

TEST(QuickLookBridge, ToggleAndUpdate) {
    FakePanel panel;
    QuickLookBridge bridge(panel);
    bridge.toggle({}, 0);
    EXPECT_FALSE(panel.created);  // an empty list creates no panel
    bridge.toggle(files(3), 1);
    EXPECT_TRUE(bridge.isVisible());
    EXPECT_EQ(panel.source, &bridge);
    EXPECT_EQ(panel.shown, (std::vector<qsizetype>{1}));
    // While any preview shows, toggle only closes it and keeps the old list.
    bridge.toggle(files(5), 4);
    EXPECT_EQ(panel.closes, 1);
    EXPECT_EQ(bridge.urls().size(), 3u);
    EXPECT_EQ(bridge.index(), 1);
    // Clamping.
    bridge.update(files(3), -5);
    EXPECT_EQ(bridge.index(), 0);
    bridge.update(files(3), 99);
    EXPECT_EQ(bridge.index(), 2);
    bridge.update({}, 3);
    EXPECT_EQ(bridge.index(), 0);
    // Hidden: updates leave the panel alone.
    EXPECT_EQ(panel.shown.size(), 1u);
    // Visible but fed by another bridge: left alone too.
    QuickLookBridge other(panel);
    other.toggle(files(2), 0);
    bridge.update(files(3), 2);
    EXPECT_EQ(panel.shown.back(), 0);
    EXPECT_EQ(bridge.index(), 2);
    other.update(files(2), 1);
    EXPECT_EQ(panel.shown.back(), 1);
    // A toggle closes whatever preview shows, also one that another bridge feeds, and takes
    // nothing of its own list.
    const std::size_t shownBefore = panel.shown.size();
    const int closesBefore = panel.closes;
    bridge.toggle(files(4), 3);
    EXPECT_EQ(panel.closes, closesBefore + 1);
    EXPECT_FALSE(bridge.isVisible());
    EXPECT_EQ(panel.source, &other);
    EXPECT_EQ(panel.shown.size(), shownBefore);
    EXPECT_EQ(bridge.urls().size(), 3u);
    EXPECT_EQ(bridge.index(), 2);
}

TEST(QuickLookBridge, ItemsAndKeys) {
    FakePanel panel;
    QuickLookBridge bridge(panel);
    EXPECT_EQ(bridge.item(0), std::nullopt);
    bridge.update(files(3), 0);
    EXPECT_EQ(bridge.item(7), files(3)[2]);
    EXPECT_EQ(bridge.item(-1), files(3)[0]);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    EXPECT_FALSE(bridge.handleKey(&down));  // no callback: the panel's own
    int seen = 0;
    bridge.onKey = [&](const QKeyEvent&) {
        ++seen;
        return true;
    };
    EXPECT_TRUE(bridge.handleKey(&down));
    EXPECT_FALSE(bridge.handleKey(&up));
    EXPECT_FALSE(bridge.handleKey(nullptr));
    EXPECT_EQ(seen, 1);
}

TEST(QuickLookBridge, OwnWindowShowsPicturesAndHandsOverKeys) {
    QTemporaryDir dir;
    std::vector<QUrl> urls;
    for (const char* name : {"f0.png", "f1.png", "f2.txt", "missing.png"}) {
        if (QString(name) != "missing.png") {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        urls.push_back(QUrl::fromLocalFile(dir.filePath(name)));
    }
    // The loader stands in for the decoder: a picture for f1 only.
    std::mutex mutex;
    std::vector<QString> asked;
    auto panel = makePreviewWindow([&](const QString& path, int) -> std::optional<QImage> {
        std::lock_guard lock(mutex);
        asked.push_back(QFileInfo(path).fileName());
        if (!path.endsWith("f1.png")) {
            return std::nullopt;
        }
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    });
    const auto settled = [&] {
        EXPECT_TRUE(testing::eventually(
            [&] { return previewWindowShows(*panel) != PreviewShows::loading; }));
        return previewWindowShows(*panel);
    };
    QuickLookBridge bridge(*panel);
    bridge.toggle(urls, 1);
    ASSERT_TRUE(bridge.isVisible());
    EXPECT_EQ(settled(), PreviewShows::picture);
    auto* window = dynamic_cast<QWidget*>(panel.get());
    ASSERT_NE(window, nullptr);
    std::vector<int> keys;
    bridge.onKey = [&](const QKeyEvent& e) {
        keys.push_back(e.key());
        if (e.key() == Qt::Key_Up || e.key() == Qt::Key_Down) {
            bridge.update(bridge.urls(), bridge.index() + (e.key() == Qt::Key_Up ? -1 : 1));
            return true;
        }
        return false;
    };
    QTest::keyClick(window, Qt::Key_Up);
    // A picture by its name that the loader turns down says so; a text file shows its text, read
    // without the loader; a file that is gone says so, and no loader is asked.
    EXPECT_EQ(settled(), PreviewShows::cannotPreview);
    EXPECT_EQ(previewWindowSays(*panel), "This picture can’t be previewed.");
    // Each step settles before the next: a step taken while a picture still loads may pass it by
    // unasked, and the loader's list below names every picture shown.
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(settled(), PreviewShows::picture);
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(settled(), PreviewShows::text);
    EXPECT_EQ(previewWindowSays(*panel), "");
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(settled(), PreviewShows::cannotPreview);
    EXPECT_EQ(previewWindowSays(*panel), "This file is no longer there.");
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(asked, (std::vector<QString>{"f1.png", "f0.png", "f1.png"}));
    }
    QTest::keyClick(window, Qt::Key_Escape);  // not taken: the window closes itself
    EXPECT_FALSE(bridge.isVisible());
    EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,
                                      Qt::Key_Escape}));
    EXPECT_EQ(window->accessibleName(), "Quick Look");
}

constexpr const char* kPreviewerPath = "/org/gnome/NautilusPreviewer";
constexpr const char* kPreviewerName = "org.gnome.NautilusPreviewer";

// Stands in for the desktop's previewer: records the files it is asked to show and its closes,
// can turn every file down, and says so when it shows or hides, as the desktop's does.
class StandInPreviewer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.NautilusPreviewer")
  public:
    explicit StandInPreviewer(QDBusConnection bus) : bus_(std::move(bus)) {}
    QStringList shown;
    std::vector<bool> closeIfShown;
    int closes = 0;
    bool refuses = false;

    // The user pressing an arrow in the previewer's window: a GTK direction (3 is down).
    void press(uint direction) {
        QDBusMessage signal = QDBusMessage::createSignal(kPreviewerPath, kPreviewerName,
                                                         QStringLiteral("SelectionEvent"));
        signal << direction;
        bus_.send(signal);
    }
    void setVisible(bool visible) {
        QDBusMessage signal = QDBusMessage::createSignal(
            kPreviewerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"));
        signal << QString(kPreviewerName) << QVariantMap{{QStringLiteral("Visible"), visible}}
               << QStringList();
        bus_.send(signal);
    }

    // A notice of no meaning sent after the others: once it arrives, they have.
    void mark() {
        bus_.send(
            QDBusMessage::createSignal(kPreviewerPath, kPreviewerName, QStringLiteral("Marker")));
    }

  public slots:
    void ShowFile(const QString& uri, int, bool close) {
        if (refuses) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot preview"));
            return;
        }
        shown << uri;
        closeIfShown.push_back(close);
        setVisible(true);
    }
    void Close() {
        ++closes;
        setVisible(false);
    }

  private:
    QDBusConnection bus_;
};

// Counts the stand-in's markers as they arrive on the app's side.
class Marks : public QObject {
    Q_OBJECT
  public:
    int seen = 0;
  public slots:
    void marked() { ++seen; }
};

// A red picture for every file, as the confined decoder would give one.
std::optional<QImage> redPicture(const QString&, int) {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

TEST(QuickLookBridge, TheDesktopsPreviewerIsUsedWhereOneRunsOnTheBus) {
    testing::PrivateBus priv(QStringLiteral("previewer-side"));
    if (!priv.bus() || !priv.bus()->isConnected()) {
        GTEST_SKIP() << "no dbus-daemon to start a private bus";
    }
    QDBusConnection appSide = priv.connect(QStringLiteral("app-side"));
    ASSERT_TRUE(appSide.isConnected());
    // Nobody previews on this bus yet: the app's own window.
    EXPECT_FALSE(isDesktopPreviewer(*makePreviewPanel(redPicture, appSide)));

    StandInPreviewer previewer(*priv.bus());
    ASSERT_TRUE(
        priv.bus()->registerObject(kPreviewerPath, &previewer, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(priv.bus()->registerService(kPreviewerName));
    auto panel = makePreviewPanel(redPicture, appSide);
    ASSERT_TRUE(isDesktopPreviewer(*panel));

    const std::vector<QUrl> urls{QUrl::fromLocalFile("/home/me/a b.png"),
                                 QUrl::fromLocalFile("/home/me/c#1.txt"),
                                 QUrl::fromLocalFile("/home/me/d.pdf")};
    QuickLookBridge bridge(*panel);
    std::vector<int> keys;
    // Arrows pressed in the previewer's window reach the owner, who moves through the list.
    bridge.onKey = [&](const QKeyEvent& e) {
        keys.push_back(e.key());
        if (e.key() == Qt::Key_Down) {
            bridge.update(bridge.urls(), bridge.index() + 1);
        }
        return true;
    };
    bridge.toggle(urls, 1);
    ASSERT_TRUE(testing::eventually([&] { return previewer.shown.size() == 1; }));
    EXPECT_EQ(previewer.shown[0], "file:///home/me/c%231.txt");
    EXPECT_FALSE(previewer.closeIfShown[0]);  // the bridge decides when to close
    EXPECT_TRUE(bridge.isVisible());
    previewer.press(3);
    ASSERT_TRUE(testing::eventually([&] { return previewer.shown.size() == 2; }));
    EXPECT_EQ(keys, std::vector<int>{Qt::Key_Down});
    EXPECT_EQ(previewer.shown[1], "file:///home/me/d.pdf");
    EXPECT_EQ(bridge.index(), 2);

    // Closed in its own window: the bridge sees it, and the next toggle shows again.
    previewer.setVisible(false);
    ASSERT_TRUE(testing::eventually([&] { return !bridge.isVisible(); }));
    // A closed previewer's keys are nobody's.
    Marks marks;
    ASSERT_TRUE(appSide.connect(QString(), kPreviewerPath, kPreviewerName, QStringLiteral("Marker"),
                                &marks, SLOT(marked())));
    previewer.press(3);
    previewer.mark();
    ASSERT_TRUE(testing::eventually([&] { return marks.seen == 1; }));
    bridge.toggle(urls, 0);
    ASSERT_TRUE(testing::eventually([&] { return previewer.shown.size() == 3; }));
    EXPECT_EQ(previewer.shown[2], "file:///home/me/a%20b.png");
    EXPECT_EQ(keys.size(), 1u);
    // A toggle while it shows closes it.
    bridge.toggle(urls, 2);
    ASSERT_TRUE(testing::eventually([&] { return previewer.closes == 1; }));
    // Its notice that it showed the last file may come after the close: its notice of the close
    // comes last.
    EXPECT_TRUE(testing::eventually([&] { return !bridge.isVisible(); }));
    EXPECT_EQ(previewer.shown.size(), 3u);
    EXPECT_EQ(previewWindowShows(*panel), PreviewShows::nothing);  // no window of the app's
}

TEST(QuickLookBridge, APreviewerThatCannotShowAFileHandsOverToTheAppsWindow) {
    testing::PrivateBus priv(QStringLiteral("previewer-side"));
    if (!priv.bus() || !priv.bus()->isConnected()) {
        GTEST_SKIP() << "no dbus-daemon to start a private bus";
    }
    StandInPreviewer previewer(*priv.bus());
    previewer.refuses = true;
    ASSERT_TRUE(
        priv.bus()->registerObject(kPreviewerPath, &previewer, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(priv.bus()->registerService(kPreviewerName));
    auto panel = makePreviewPanel(redPicture, priv.connect(QStringLiteral("app-side")));
    ASSERT_TRUE(isDesktopPreviewer(*panel));
    QTemporaryDir dir;
    const QString picture = dir.filePath("shot.png");
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QuickLookBridge bridge(*panel);
    bridge.toggle({QUrl::fromLocalFile(picture)}, 0);
    ASSERT_TRUE(testing::eventually([&] { return !isDesktopPreviewer(*panel); }));
    EXPECT_TRUE(bridge.isVisible());
    ASSERT_TRUE(
        testing::eventually([&] { return previewWindowShows(*panel) == PreviewShows::picture; }));
    // From then on the window answers: a toggle closes it, not the previewer.
    bridge.toggle({QUrl::fromLocalFile(picture)}, 0);
    EXPECT_FALSE(bridge.isVisible());
    EXPECT_EQ(previewer.closes, 0);
}

// The app's own preview window as a person sees it, at the size it opens at: a picture with its
// name, drawn at its own size where it fits (never blown up), and a picture it cannot show,
// which says so under the file's icon.
TEST(QuickLookBridgeShots, TheOwnWindowShowsAPictureOrSaysItCannot) {
    QTemporaryDir dir;
    std::vector<QUrl> urls;
    for (const char* name : {"Beach at noon.png", "Broken scan.png"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        urls.push_back(QUrl::fromLocalFile(dir.filePath(name)));
    }
    const PictureLoader loader = [](const QString& path, int) -> std::optional<QImage> {
        if (path.contains("Broken")) {
            return std::nullopt;
        }
        QImage image(480, 300, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, 300);
        sky.setColorAt(0, QColor(80, 150, 220));
        sky.setColorAt(1, QColor(240, 210, 150));
        painter.fillRect(image.rect(), sky);
        return image;
    };
    std::vector<std::unique_ptr<QuickLookBridge>> bridges;
    for (int at : {0, 1}) {
        shots::shootBoth(
            at == 0 ? "quick-look-picture" : "quick-look-cannot",
            [&]() -> QWidget* {
                auto panel = makePreviewWindow(loader);
                auto* window = dynamic_cast<QWidget*>(panel.get());
                bridges.push_back(std::make_unique<QuickLookBridge>(*panel));
                bridges.back()->toggle(urls, at);
                EXPECT_TRUE(testing::eventually(
                    [&] { return previewWindowShows(*panel) != PreviewShows::loading; }));
                panel.release();  // the shot takes the window and deletes it
                return window;
            },
            [](QWidget* window) { window->resize(640, 520); }, 400,
            [at](const QImage& shot, QWidget* window, bool) {
                if (at != 0) {
                    return;
                }
                // A row of pixels across the window's middle crosses the picture: 480 points.
                const QColor ground = AppPalette::bgWindow.resolve(window);
                int left = -1;
                int right = -1;
                const int y = window->height();  // the middle, at 2×
                for (int x = 0; x < shot.width(); ++x) {
                    if (shots::channelGap(shot.pixelColor(x, y), ground) > 24) {
                        left = left < 0 ? x : left;
                        right = x;
                    }
                }
                EXPECT_EQ(right - left + 1, 2 * 480);
            });
    }
}

}  // namespace quicklook_test
}  // namespace
}  // namespace tovra::ui

#include "QuickLookBridgeTest.moc"
