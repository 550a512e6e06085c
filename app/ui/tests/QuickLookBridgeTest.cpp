#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <mutex>

#include "app/ui/search/QuickLookBridge.h"
#include "app/ui/tests/support/Eventually.h"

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
    // A picture by its name that the loader turns down says so; other files show their icon.
    EXPECT_EQ(settled(), PreviewShows::cannotPreview);
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(settled(), PreviewShows::icon);
    QTest::keyClick(window, Qt::Key_Down);  // gone: its icon, and no loader asked
    EXPECT_EQ(settled(), PreviewShows::icon);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(asked.back(), "f2.txt");
    }
    QTest::keyClick(window, Qt::Key_Escape);  // not taken: the window closes itself
    EXPECT_FALSE(bridge.isVisible());
    EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,
                                      Qt::Key_Escape}));
    EXPECT_EQ(window->accessibleName(), "Quick Look");
}

}  // namespace quicklook_test
}  // namespace
}  // namespace tovra::ui
