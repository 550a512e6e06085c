#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/treemap/Treemap.h"
#include "app/ui/treemap/TreemapSamples.h"

namespace tovra::ui {
namespace {

QString sizeText(double bytes) {
    if (bytes >= 1e9) {
        return QString::number(bytes / 1e9, 'f', 1) + " GB";
    }
    return QString::number(bytes / 1e6, 'f', 0) + " MB";
}

// A home folder the way the disk explorer would feed it: folders with sizes that include files
// too small to list (rest tiles), some deep trees, and a few very large files.
TreemapNode homeFolder() {
    SeededGenerator random(2026);
    struct Folder {
        const char* name;
        int files;
        double scale;  // bytes of a typical file
    };
    const Folder folders[] = {{"Videos", 9, 4e9},     {"Pictures", 40, 3e7},  {"Projects", 14, 6e8},
                              {".cache", 24, 2e8},    {"Downloads", 18, 4e8}, {"Music", 30, 9e6},
                              {"Documents", 26, 2e7}, {".local", 12, 1e8},    {"Games", 4, 8e9}};
    std::vector<TreemapNode> top;
    for (const Folder& f : folders) {
        const QString id = QString("/home/user/") + f.name;
        std::vector<TreemapNode> children;
        double sum = 0;
        for (int i = 0; i < f.files; ++i) {
            const double bytes = f.scale * random.closed(0.05, 3);
            const bool sub = i % 5 == 0;
            const QString childId = id + "/" + (sub ? "folder-" : "file-") + QString::number(i);
            std::vector<TreemapNode> grand;
            if (sub) {
                for (int g = 0; g < 6; ++g) {
                    const double part = bytes / 8 * random.closed(0.5, 1.5);
                    grand.emplace_back(childId + "/" + QString::number(g),
                                       QString("part-%1.bin").arg(g), part, sizeText(part));
                }
            }
            children.emplace_back(
                childId,
                sub ? QString("Folder %1").arg(i) : QString("%1-%2.dat").arg(f.name).arg(i), bytes,
                sizeText(bytes), i == 3, std::nullopt, std::move(grand));
            sum += bytes;
        }
        const double total = sum * 1.08;
        top.emplace_back(id, f.name, total, sizeText(total), false, true, std::move(children));
    }
    double all = 0;
    for (const auto& n : top) {
        all += n.value;
    }
    return TreemapNode("/home/user", "user", all, sizeText(all), false, true, std::move(top));
}

class Page : public QWidget {
  public:
    explicit Page(int margin = 24) {
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(margin, margin, margin, margin);
        layout_->setSpacing(16);
    }
    template <typename W>
    W* add(W* widget) {
        layout_->addWidget(widget);
        return widget;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
    }

  private:
    QVBoxLayout* layout_;
};

class ChartScreenshots : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        AppAppearance::shared().setAppearanceSetting(GetParam() ? AppearanceSetting::dark
                                                                : AppearanceSetting::light);
    }
    void TearDown() override {
        AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);
    }

    void shoot(QWidget* page, const QString& name, QSize size = {}) {
        page->resize(size.isValid() ? size : page->sizeHint());
        page->show();
        QTest::qWait(50);
        const QString path =
            WidgetSnapshot::save(page, name + "-" + (GetParam() ? "dark" : "light"));
        ASSERT_FALSE(path.isEmpty());
        EXPECT_GT(QFileInfo(path).size(), 1000);
    }
};

TEST_P(ChartScreenshots, TreemapGallery) {
    TreemapGallery gallery;
    shoot(&gallery, "treemap-gallery");
}

TEST_P(ChartScreenshots, TreemapOfAHomeFolder) {
    Page page(0);
    auto* nested = page.add(new Treemap(homeFolder(), QString("/home/user/Projects/folder-5"), 3,
                                        TreemapStyle::nested, "Home"));
    nested->setMinimumHeight(480);
    auto* cards = page.add(
        new Treemap(homeFolder(), QString("/home/user/Pictures"), 3, TreemapStyle::cards, "Home"));
    cards->setMinimumHeight(320);
    page.show();
    page.resize(900, 820);
    // Hover a tile so the tooltip shows in the picture.
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 120), nested->mapToGlobal(QPointF(200, 120)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(nested, &move);
    ASSERT_TRUE(nested->tooltipRect());
    shoot(&page, "treemap-home", {900, 820});
}

INSTANTIATE_TEST_SUITE_P(Appearance, ChartScreenshots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tovra::ui
