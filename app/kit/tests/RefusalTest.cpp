#include "app/kit/shared/Refusal.h"

#include <gtest/gtest.h>

namespace tovra::kit {
namespace {

// The engine's last line of standard error, as each command writes it, becomes the sentence the
// screen shows; no reason, or no refusal, leaves the screen its own words.
TEST(Refusal, TheEnginesReasonIsTheScreensSentence) {
    struct Case {
        QString line;
        std::optional<QString> sentence;
    };
    const Case cases[] = {
        {"tovra: plan is older than allowed, scan again", "Plan is older than allowed."},
        {"Plan refused: the preview of this run was removed to save space, scan again",
         "The preview of this run was removed to save space."},
        {"tovra: the list of items to keep names one this scan did not find: /h/k\uFFFDep; "
         "scan again",
         "The list of items to keep names one this scan did not find: /h/k\uFFFDep."},
        {"tovra: another clean-up is running", "Another clean-up is running."},
        {"  tovra:  ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusalReason(EngineError{EngineError::Refused{c.line}}), c.sentence)
            << c.line.toStdString();
    }
    EXPECT_EQ(refusalReason(EngineError{EngineError::Failed{2, "tovra: plan is old"}}),
              std::nullopt);
    EXPECT_EQ(refusalReason(std::nullopt), std::nullopt);
    EXPECT_EQ(refusalCopy(std::nullopt, "old").detail, "old");
    EXPECT_EQ(refusalCopy(QString("Gone."), "old").detail, "Gone.");
    EXPECT_NE(refusalCopy(QString("Gone."), "old").title, refusalCopy(std::nullopt, "old").title);
}

}  // namespace
}  // namespace tovra::kit
