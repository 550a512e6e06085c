// The application's style: the overflow buttons' icons are the platform style's own, read only
// when one is drawn; every other icon comes from the platform style as it is asked for.

#include <gtest/gtest.h>

#include <QCommonStyle>
#include <QIcon>
#include <QImage>

#include "app/ui/controls/AppStyle.h"

namespace tovra::ui {
namespace {

// The common style, counting the icons asked of it.
class CountingStyle : public QCommonStyle {
  public:
    explicit CountingStyle(int* asked) : asked_(asked) {}
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override {
        ++*asked_;
        return QCommonStyle::standardIcon(icon, option, widget);
    }

  private:
    int* asked_;
};

TEST(AppStyle, TheOverflowIconsAreTheBaseStylesReadOnlyWhenDrawn) {
    int asked = 0;
    AppStyle style(new CountingStyle(&asked));
    const QCommonStyle plain;
    for (const QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        SCOPED_TRACE(which);
        asked = 0;
        const QIcon icon = style.standardIcon(which);
        EXPECT_EQ(asked, 0);  // made, not read
        const QImage drawn = icon.pixmap(16).toImage();
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(drawn.isNull());
        EXPECT_EQ(drawn, plain.standardIcon(which).pixmap(16).toImage());
        (void)icon.pixmap(32);
        EXPECT_EQ(asked, 1);  // read once
    }
    asked = 0;
    EXPECT_FALSE(style.standardIcon(QStyle::SP_FileIcon).isNull());
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace tovra::ui
