#include <gtest/gtest.h>

#include "engine/updates/cli/Output.h"

namespace tovra::updates {
namespace {

TEST(OutputTest, Placeholder) {
    SUCCEED();
}

}  // namespace
}  // namespace tovra::updates
