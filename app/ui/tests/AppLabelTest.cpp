#include <gtest/gtest.h>

#include <QLabel>

#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

// Layouts ask a wrapping label for its height at the same widths many times over; it lays its
// text out once per width and text, and answers as a plain label would.
TEST(AppLabel, WrappedHeightIsWorkedOutOncePerWidthAndText) {
    const QString words = "Memory pressure is high: close apps you are not using";
    AppLabel label(words, AppFont::body(), AppPalette::textPrimary);
    QLabel plain(words);
    plain.setFont(AppFont::body());
    plain.setWordWrap(true);
    for (const int width : {120, 300, 120, 300, 120})
        EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width)) << width;
    EXPECT_EQ(label.measurements(), 2);

    label.setText("Fine");
    plain.setText("Fine");
    EXPECT_EQ(label.heightForWidth(120), plain.heightForWidth(120));
    EXPECT_EQ(label.measurements(), 3);
    QFont bigger = AppFont::body();
    bigger.setPixelSize(40);
    label.setFont(bigger);
    plain.setFont(bigger);
    EXPECT_EQ(label.heightForWidth(20), plain.heightForWidth(20));
    EXPECT_EQ(label.measurements(), 4);
}

}  // namespace
}  // namespace tovra::ui
