// The checks every screenshot runs, each shown to catch the fault it names on a small page that
// has it, and to pass the same page without it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QTest>
#include <map>

#include "app/ui/material/AppFocusRing.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tests/support/LookChecks.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

class Plain : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
    }
};

// A control that draws no focus of its own.
class Box : public QWidget {
  public:
    explicit Box(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), AppPalette::textTertiary.resolve(this));
    }
};

struct Looks : ::testing::Test {
    Plain page;
    Looks() {
        testing::watchFocus();
        AppAppearance::shared().setAppearanceSetting(AppearanceSetting::light);
        page.resize(400, 300);
    }
    ~Looks() override { AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system); }
    AppLabel* label(const QString& text, QRect at, ColorPair color = AppPalette::textPrimary) {
        auto* l = new AppLabel(text, AppFont::body(), color, &page);
        l->setGeometry(at);
        return l;
    }
    QString faults() {
        page.show();
        QCoreApplication::processEvents();
        return testing::lookFaults(WidgetSnapshot::render(&page, 1), &page, 1).join('\n');
    }
};

TEST_F(Looks, AOneLineLabelTooNarrowForItsTextIsCut) {
    auto* l = label("Free space", {10, 10, 200, 24});
    l->setWordWrap(false);
    EXPECT_EQ(faults(), "");
    l->setFixedWidth(30);
    EXPECT_TRUE(faults().contains("is cut: its text needs")) << faults().toStdString();
}

TEST_F(Looks, AWrappingLabelLowerThanItsLinesIsCut) {
    auto* l = label("The scan could not finish because the engine stopped answering; try again.",
                    {10, 10, 200, 0});
    l->setFixedHeight(l->heightForWidth(200));
    EXPECT_EQ(faults(), "");
    l->setFixedHeight(QFontMetrics(l->font()).height());  // one line for three
    EXPECT_TRUE(faults().contains("its lines need")) << faults().toStdString();
}

TEST_F(Looks, AFigureBrokenOverLinesIsAFaultAndASentenceIsNot) {
    auto* figure = label("free of 270.55 GB", {10, 10, 200, 40});
    auto* words = label("Looks in browsers and mail", {10, 60, 90, 60});
    EXPECT_EQ(faults(), "");
    figure->setFixedWidth(60);
    EXPECT_TRUE(faults().contains("breaks a figure over lines")) << faults().toStdString();
    EXPECT_FALSE(faults().contains(words->text()));
}

TEST_F(Looks, OverlappingSiblingsAndAChildOutsideItsParent) {
    auto* a = label("Alpha", {10, 10, 100, 24});
    auto* b = label("Beta", {10, 40, 100, 24});
    EXPECT_EQ(faults(), "");
    b->move(10, 20);
    EXPECT_TRUE(faults().contains("overlap by")) << faults().toStdString();
    b->move(350, 40);
    EXPECT_TRUE(faults().contains("is cut by")) << faults().toStdString();
    // A piece that floats over the others by design says so.
    b->move(10, 20);
    b->setProperty(testing::kFloatsOver, true);
    EXPECT_EQ(faults(), "");
    (void)a;
}

TEST_F(Looks, ContrastIsReadFromThePixels) {
    auto* l = label("Readable", {10, 10, 200, 24});
    EXPECT_EQ(faults(), "");
    l->setColor({{0.69, 0.69, 0.69, 1}, {0.25, 0.25, 0.25, 1}});  // 2.2:1 on white
    EXPECT_TRUE(faults().contains("has text at 2.")) << faults().toStdString();
    // Large text needs 3:1: this grey reaches that, not 4.5.
    l->setColor({{0.565, 0.565, 0.565, 1}, {0.376, 0.376, 0.376, 1}});
    EXPECT_TRUE(faults().contains("needs 4.5:1")) << faults().toStdString();
    l->setFont(AppFont::system(26, FontWeight::bold));
    l->setFixedSize(300, 40);
    EXPECT_EQ(faults(), "");
}

// The ground is read in runs and each colour weighed once: the same colour and contrast as a
// pixel-by-pixel reading, in every storage of the picture, ties and translucent pixels included.
TEST(LookPixels, GroundAndContrastAreThoseOfEveryPixelReadInTurn) {
    const QRgb a = qRgb(250, 250, 250), b = qRgb(20, 40, 200), c = qRgb(120, 120, 120);
    const QRgb faint = qRgba(200, 10, 10, 90);
    // A and B both reach three; A does first. Then a ground of translucent pixels. Then a
    // ground strewn with two thousand colours, more than the reader's memory of colours met
    // holds, and the one dark pixel last.
    std::vector<std::vector<std::vector<QRgb>>> pictures = {
        {{a, b, b, a, faint}, {a, b, c, c, c}}, {{faint, faint, faint, a, b}, {faint, c, c, b, a}}};
    std::vector<std::vector<QRgb>> strewn(2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2048; ++x)
            strewn[y].push_back(x % 2 == 0 ? a : qRgb(150 + x / 2 % 100, 150 + x / 200, 150 + y));
    strewn[1].back() = qRgb(0, 0, 0);
    pictures.push_back(strewn);
    for (const auto& rows : pictures) {
        for (const QImage::Format format :
             {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
              QImage::Format_RGB16}) {
            const int width = int(rows[0].size());
            QImage shot(width, 2, format);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < width; ++x)
                    shot.setPixel(x, y,
                                  format == QImage::Format_ARGB32_Premultiplied
                                      ? qPremultiply(rows[y][x])
                                      : rows[y][x]);
            QColor ground;
            int most = 0;
            std::map<QRgb, int> counts;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < width; ++x)
                    if (const QRgb binned = shot.pixel(x, y) & 0xfffcfcfc;
                        ++counts[binned] > most) {
                        most = counts[binned];
                        ground = QColor::fromRgb(binned | 0xff000000);
                    }
            double highest = 1;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < width; ++x)
                    highest = std::max(highest, AppContrast::ratio(shot.pixelColor(x, y), ground));
            const auto [seen, contrast] = testing::looks::contrastIn(shot, shot.rect(), 1);
            EXPECT_EQ(seen.rgb(), (shot.pixel(0, 0) & 0xfffcfcfc) | 0xff000000) << format;
            EXPECT_EQ(seen.rgb(), ground.rgb()) << format;
            EXPECT_DOUBLE_EQ(contrast, highest) << format;
        }
    }
}

TEST_F(Looks, ASelectedRowsTextIsReadOnItsFill) {
    auto* list = new QListWidget(&page);
    list->setGeometry(10, 10, 300, 120);
    list->addItems({"Alpha", "Beta"});
    list->setCurrentRow(0);
    QPalette pal = list->palette();
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::Highlight, AppPalette::accentConfirm.resolve(false));  // 2.6:1
    list->setPalette(pal);
    EXPECT_TRUE(faults().contains("selected row \"Alpha\"")) << faults().toStdString();
    pal.setColor(QPalette::Highlight, AppContrast::legibleFill(pal.color(QPalette::Highlight),
                                                               Qt::white, AppContrast::text));
    list->setPalette(pal);
    EXPECT_EQ(faults().toStdString(), "");
}

TEST_F(Looks, AControlFocusedByTheKeyboardShowsItsRing) {
    AppFocusRing::install();
    auto* first = new Box(&page);
    first->setGeometry(20, 20, 120, 32);
    auto* button = new Box(&page);
    button->setGeometry(20, 80, 120, 32);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    button->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), button);
    EXPECT_EQ(faults(), "");
    // The ring is drawn by a sibling over the control; without it the focus cannot be seen.
    for (QWidget* w : page.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != first && w != button)
            w->hide();
    EXPECT_TRUE(faults().contains("has focus but its ring shows")) << faults().toStdString();
}

}  // namespace
}  // namespace tovra::ui
