/*
 * Checks what the host decides before any window is needed: what a command line means, where plans
 * are kept and which engine folder is used. The path tests build real folders in a temporary
 * directory and steer the code through environment variables, so each variable has to be set or
 * cleared before the call that reads it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <filesystem>

#include "app/host/AppHost.h"
#include "app/host/HostPaths.h"
#include "base/tests/TempDir.h"

using namespace tovra::host;

// Two links at once are refused although the first alone is accepted.
TEST(HostArguments, OneTovraLinkOrAnOptionElseAClearError) {
    const struct {
        QStringList args;
        std::optional<HostArguments> parsed;  // none: an error
    } cases[] = {
        {{}, HostArguments{}},
        {{"tovra://screen/disk"}, HostArguments{QString("tovra://screen/disk")}},
        {{"--help"}, HostArguments{std::nullopt, true}},
        {{"--version"}, HostArguments{std::nullopt, false, true}},
        {{"tovra://screen/disk", "tovra://screen/clean"}, std::nullopt},
        {{"https://example.org"}, std::nullopt},
        {{"/home/ana"}, std::nullopt},
        {{"--frobnicate"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = parseArguments(c.args);
        if (c.parsed) {
            // Checked first because std::get throws when the variant holds the other type.
            ASSERT_TRUE(std::holds_alternative<HostArguments>(result))
                << c.args.join(' ').toStdString();
            EXPECT_EQ(std::get<HostArguments>(result), *c.parsed);
        } else {
            ASSERT_TRUE(std::holds_alternative<QString>(result)) << c.args.join(' ').toStdString();
            EXPECT_FALSE(std::get<QString>(result).isEmpty());
        }
    }
}

TEST(HostPaths, PlansFolderIsMadePrivateAndAForeignOrLinkedOneIsRefused) {
    tovra::base::TempDir home;
    const QString data = QString::fromStdString((home.path() / "data").string());
    // The plans folder is expected under this base: data becomes data/tovra/plans.
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    const std::string plans = (home.path() / "data/tovra/plans").string();

    auto made = preparePlansFolder();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->toStdString(), plans);
    struct stat st {};
    ASSERT_EQ(::stat(plans.c_str(), &st), 0);
    // The mask 07777 also covers the set-id and sticky bits, so only a plain 0700 passes.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    ::chmod(plans.c_str(), 0755);  // opened by hand: closed again
    ASSERT_TRUE(preparePlansFolder().has_value());
    ASSERT_EQ(::stat(plans.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // The link needs this name free, and remove() deletes a directory only when it is empty.
    std::filesystem::remove(plans);
    // The target is a real, existing folder, so a refusal can't be put down to a dangling link.
    std::filesystem::create_directory_symlink(home.path(), plans);
    EXPECT_FALSE(preparePlansFolder().has_value()) << "a link could send plans anywhere";
    qunsetenv("XDG_DATA_HOME");
}

TEST(HostPaths, TheEngineLookedForIsNamedWhenNoneIsFound) {
    tovra::base::TempDir dir;
    const QString app = QString::fromStdString((dir.path() / "bin").string());
    QDir().mkpath(app);
    // A value inherited from the caller's environment would otherwise decide the result.
    qunsetenv("TOVRA_ENGINE_DIR");
    EngineLocation where = locateEngine(app);
    EXPECT_FALSE(where.found);
    // The default place is found from the program's folder: bin gives ../share/tovra/engine.
    EXPECT_EQ(where.lookedFor,
              QString::fromStdString((dir.path() / "share/tovra/engine").string()));

    qputenv("TOVRA_ENGINE_DIR", "/nonexistent/engine");
    where = locateEngine(app);
    EXPECT_FALSE(where.found);
    EXPECT_EQ(where.lookedFor, "/nonexistent/engine");

    // The override still names the missing folder while the installed engine is created, so the
    // next lookup has both to choose from.
    const QString engine = QString::fromStdString((dir.path() / "share/tovra/engine").string());
    QDir().mkpath(engine);
    QFile script(engine + "/tovra");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/bash\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    where = locateEngine(app);
    EXPECT_EQ(where.found, engine) << "an unusable override falls back to the installed engine";
    qunsetenv("TOVRA_ENGINE_DIR");
    // With the override gone the answer stays the same.
    EXPECT_EQ(locateEngine(app).found, engine);
}
