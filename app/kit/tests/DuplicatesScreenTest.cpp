// The Duplicates screen over its store and a scripted engine: ticks in the list reach the store,
// the clone button tells why it is off, a stopped run reads as stopped, and pictures of each
// phase in every look.

#include <gtest/gtest.h>

#include <QLabel>
#include <QSettings>
#include <QTreeWidget>
#include <fstream>

#include "app/kit/features/duplicates/DuplicatesView.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/LookShots.h"
#include "app/ui/controls/KitButton.h"
#include "app/ui/data/SizeText.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using E = EngineEvent;

E dupScreenItem(std::string group, std::string path, qint64 bytes, bool keep = false,
                bool preselected = false) {
    E::Item i;
    i.section = "duplicates_files";
    i.id = path;
    i.label = path.substr(path.rfind('/') + 1);
    i.path = std::move(path);
    i.group = std::move(group);
    i.bytes = bytes;
    i.keep = keep;
    i.selectable = true;
    i.selectedByDefault = preselected;
    return E{i};
}

std::vector<E> dupScreenGroups(const std::string& home) {
    return {dupScreenItem("g1", home + "/Pictures/Trip/IMG_2041.jpg", 4'800'000, true),
            dupScreenItem("g1", home + "/Downloads/IMG_2041.jpg", 4'800'000, false, true),
            dupScreenItem("g1", home + "/Desktop/IMG_2041 copy.jpg", 4'800'000, false, true),
            dupScreenItem("g2", home + "/Documents/Report 2026.pdf", 1'200'000, true),
            dupScreenItem("g2", home + "/Downloads/Report 2026.pdf", 1'200'000, false, true),
            dupScreenItem("g3", home + "/Music/Live.mp3", 9'100'000),
            dupScreenItem("g3", home + "/Backup/Live.mp3", 9'100'000)};
}

E dupScreenRemoved(std::string path) {
    E::Removed r;
    r.section = "duplicates_files";
    r.path = std::move(path);
    r.bytes = 4'800'000;
    r.to = "trash";
    return E{r};
}

template <typename T>
T* findNamed(QWidget* root, const QString& name) {
    for (T* w : root->findChildren<T*>())
        if (w->accessibleName() == name)
            return w;
    return nullptr;
}

class DuplicatesScreenFixture {
  protected:
    DuplicatesScreenFixture() {
        store_ = std::make_unique<DuplicatesStore>(
            engine_, testing::q(tmp_.path() / "plans"), "/home/ada", settings_, clock_,
            [](const std::string& path, const std::string&) {
                return path.find("Desktop") != std::string::npos
                           ? std::optional<std::string>("not_same_volume")
                           : std::nullopt;
            });
    }
    void scanToResults() {
        engine_.enqueue({{dupScreenGroups("/home/ada")}, std::nullopt});
        store_->scan();
        std::filesystem::create_directories(tmp_.path() / "plans");
        std::ofstream(tmp_.path() / "plans" / "duplicates-files.json") << "{}";
        store_->waitUntilIdle();
    }

    base::TempDir tmp_;
    QSettings settings_{testing::q(tmp_.path() / "d.ini"), QSettings::IniFormat};
    testing::ScriptedEngine engine_;
    FakeClock clock_;
    std::unique_ptr<DuplicatesStore> store_;
};

class DuplicatesScreenTest : public ::testing::Test, protected DuplicatesScreenFixture {};

TEST_F(DuplicatesScreenTest, TicksInTheListReachTheStoreAndTheCloneButtonSaysWhyItIsOff) {
    scanToResults();
    DuplicatesView view(*store_);
    view.resize(900, 640);
    QTreeWidget* tree = view.groupTree();
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->topLevelItemCount(), 3);

    auto* clone = findNamed<ui::KitButton>(&view, L::text(QStringLiteral("duplicates.clone")));
    ASSERT_TRUE(clone);
    EXPECT_FALSE(clone->isEnabled());  // a preselected copy lies on another disk
    EXPECT_EQ(clone->accessibleDescription(),
              L::text(QStringLiteral("duplicates.reason.not_same_volume")));

    // Unticking that copy in the list lets the rest be cloned.
    QTreeWidgetItem* photo = nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
            if (tree->topLevelItem(i)->child(j)->text(0).contains("Desktop"))
                photo = tree->topLevelItem(i)->child(j);
    ASSERT_TRUE(photo);
    EXPECT_TRUE(photo->text(0).startsWith("~/Desktop/"));
    photo->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(testing::spinUntil(
        [&] { return !store_->selected().count("/home/ada/Desktop/IMG_2041 copy.jpg"); }, 5000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clone = findNamed<ui::KitButton>(&view, L::text(QStringLiteral("duplicates.clone")));
    ASSERT_TRUE(clone);
    EXPECT_TRUE(clone->isEnabled());

    // The kept copy has no box to tick.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j) {
            QTreeWidgetItem* c = tree->topLevelItem(i)->child(j);
            if (c->text(0).contains(L::text(QStringLiteral("duplicates.kept"))))
                EXPECT_FALSE(c->flags() & Qt::ItemIsUserCheckable) << c->text(0).toStdString();
        }
}

TEST_F(DuplicatesScreenTest, AStoppedRunReadsAsStoppedNeverAsFinished) {
    scanToResults();
    DuplicatesView view(*store_);
    engine_.enqueue({{{dupScreenRemoved("/home/ada/Downloads/IMG_2041.jpg")}}, std::nullopt, true});
    store_->apply(DuplicatesStore::Action::trash);
    ASSERT_TRUE(testing::spinUntil([&] { return !store_->removed().empty(); }));
    store_->stop();
    store_->waitUntilIdle();
    QStringList texts;
    for (QLabel* l : view.findChildren<QLabel*>())
        texts << l->text();
    const QString all = texts.join('\n');
    EXPECT_TRUE(all.contains(L::format(QStringLiteral("duplicates.done.stopped"), "1",
                                       ui::SizeText::format(4'800'000), "2")))
        << all.toStdString();
    EXPECT_FALSE(all.contains(
        L::format(QStringLiteral("duplicates.done.trash"), "1", ui::SizeText::format(4'800'000))));
}

// ---- pictures ----------------------------------------------------------------------------------

class DuplicatesShots : public testing::LookShots, protected DuplicatesScreenFixture {
  protected:
    void shoot(QWidget* widget, const QString& name) {
        shootAs(widget, QStringLiteral("duplicates"), name, 300);
    }
};

TEST_P(DuplicatesShots, Phases) {
    DuplicatesView view(*store_);
    view.setAutoFillBackground(true);
    view.resize(900, 640);
    shoot(&view, "intro");

    E::Progress p;
    p.stage = "hash";
    p.done = 1'240;
    p.total = 3'100;
    engine_.enqueue({{{E{p}}}, std::nullopt, true});
    store_->scan();
    ASSERT_TRUE(testing::spinUntil([&] { return store_->stage().has_value(); }));
    shoot(&view, "scanning");
    store_->stop();
    store_->waitUntilIdle();

    scanToResults();
    view.groupTree()->expandAll();
    shoot(&view, "groups");

    view.confirm(DuplicatesStore::Action::trash);
    ASSERT_TRUE(view.isConfirming());
    ASSERT_TRUE(view.confirmSheet());
    shoot(view.confirmSheet(), "confirmation");
    view.cancelConfirm();
    engine_.enqueue({{{dupScreenRemoved("/home/ada/Downloads/IMG_2041.jpg")}}, std::nullopt, true});
    store_->apply(DuplicatesStore::Action::trash);
    ASSERT_TRUE(testing::spinUntil([&] { return !store_->removed().empty(); }));
    store_->stop();
    store_->waitUntilIdle();
    shoot(&view, "done-stopped");
}

INSTANTIATE_TEST_SUITE_P(Looks, DuplicatesShots, testing::allShotLooks(), testing::shotLookName);

}  // namespace
}  // namespace tovra::kit
