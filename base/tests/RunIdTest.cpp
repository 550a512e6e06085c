/*
 * Checks that a run id is `r_` and then one or more lower-case hex digits, and that a value of
 * TOVRA_EVENTS_RUN breaking this rule is replaced by a new id.
 */
#include "base/RunId.h"

#include <gtest/gtest.h>
#include <stdlib.h>

using namespace tovra::base;

TEST(RunId, OnlyLowerCaseHexAfterThePrefixIsValid) {
    for (const char* ok : {"r_00ff", "r_0", "r_0123456789abcdef"})
        EXPECT_TRUE(isValidRunId(ok)) << ok;
    for (const char* bad : {"r_00FF", "r_", "x_12", "", "r_12/..", "r_1 ", "R_12", "r_g"}) {
        EXPECT_FALSE(isValidRunId(bad)) << bad;
    }
}

TEST(RunId, EnvironmentValueUsedOnlyWhenValid) {
    ::setenv("TOVRA_EVENTS_RUN", "r_00ff", 1);
    EXPECT_EQ(runIdFromEnvironment(), "r_00ff");
    for (const char* bad : {"r_00FF", "r_", "x_12", "r_../../etc"}) {
        ::setenv("TOVRA_EVENTS_RUN", bad, 1);
        std::string id = runIdFromEnvironment();
        // A new id is `r_` plus 12 digits; no bad value above is 14 long.
        EXPECT_EQ(id.size(), 14u) << bad;
        EXPECT_TRUE(isValidRunId(id)) << id;
    }
    ::unsetenv("TOVRA_EVENTS_RUN");
    EXPECT_NE(newRunId(), newRunId());
}
