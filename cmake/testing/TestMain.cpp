// The main of every test program: GoogleTest's, but a run in which every test skipped itself (a
// root-only test run by another user, a tool this machine lacks) ends with the status CTest is
// told means "not run", so that it is not counted as passed.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    constexpr int kAllSkipped = 77;
    if (status == 0 && unit.test_to_run_count() > 0 &&
        unit.skipped_test_count() == unit.test_to_run_count())
        return kAllSkipped;
    return status;
}
