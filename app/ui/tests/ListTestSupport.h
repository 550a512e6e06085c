#pragma once

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui::testing {

// A page of captioned samples on the content background, for screenshots.
class SamplePage : public QWidget {
  public:
    explicit SamplePage(int width) {
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(24, 24, 24, 24);
        layout_->setSpacing(10);
        setFixedWidth(width);
    }
    template <typename W>
    W* add(const QString& caption, W* widget) {
        if (!caption.isEmpty()) {
            layout_->addWidget(
                new AppLabel(caption, AppFont::caption(), AppPalette::textSecondary, this));
        }
        layout_->addWidget(widget);
        return widget;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), AppPalette::bgContent.resolve(this));
    }

  private:
    QVBoxLayout* layout_;
};

// Runs a test once in the light and once in the dark appearance.
class AppearanceTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        AppAppearance::shared().setAppearanceSetting(GetParam() ? AppearanceSetting::dark
                                                                : AppearanceSetting::light);
    }
    void TearDown() override {
        AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);
    }
    QString suffix() const { return GetParam() ? "dark" : "light"; }

    // Under static rendering nothing animates, so the picture is final once laid out.
    // Writes the snapshot (at 2×) and gives it back as written, for the test to read.
    QImage shoot(QWidget* page, const QString& name) {
        AppEnvironment::setStaticRendering(page, true);
        page->resize(page->sizeHint().expandedTo(page->minimumSize()));
        page->show();
        QCoreApplication::processEvents();
        const QString path = WidgetSnapshot::save(page, name + "-" + suffix());
        EXPECT_FALSE(path.isEmpty());
        EXPECT_GT(QFileInfo(path).size(), 1000);
        return QImage(path);
    }
    bool dark() const { return GetParam(); }
};

inline void click(QWidget* target, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(target, button, {}, at.toPoint());
}

inline void moveTo(QWidget* target, QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     {});
    QCoreApplication::sendEvent(target, &move);
}

}  // namespace tovra::ui::testing
