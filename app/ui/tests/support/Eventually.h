#pragma once

// Waiting for something the event loop brings about. Qt's QTRY_ macros report to Qt's own test
// log and return quietly, which GoogleTest never sees; this returns the outcome for an
// ASSERT_TRUE instead. The limit is generous: animations run late on a busy machine.

#include <QDeadlineTimer>
#include <QTest>

namespace tovra::ui::testing {

template <typename Condition>
bool eventually(Condition condition, int timeoutMs = 120000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

}  // namespace tovra::ui::testing
