#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>

#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/ShapedText.h"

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

// A line that fits is drawn from kept shapes rather than by QLabel; it must land on the same
// pixels, and a repaint of the same text shapes nothing.
TEST(AppLabel, KeptLinePaintsAsAPlainLabel) {
    struct Case {
        const char* text;
        Qt::Alignment alignment;
    };
    const Case cases[] = {
        {"42 % · 3.1 GB", Qt::AlignLeft | Qt::AlignVCenter},
        {"42 % · 3.1 GB", Qt::AlignRight | Qt::AlignVCenter},
        {"42 % · 3.1 GB", Qt::AlignHCenter | Qt::AlignTop},
        {"42 % · 3.1 GB", Qt::AlignLeft | Qt::AlignBottom},
        {"A sentence too long for one line of this label wraps", Qt::AlignLeft},
    };
    for (const Case& c : cases) {
        AppLabel label(c.text, AppFont::body(), AppPalette::textPrimary);
        label.setAlignment(c.alignment);
        label.resize(170, 48);
        const QImage kept = label.grab().toImage();
        QLabel plain(c.text);
        plain.setFont(AppFont::body());
        plain.setWordWrap(true);
        plain.setAlignment(c.alignment);
        plain.setPalette(label.palette());
        plain.resize(label.size());
        EXPECT_EQ(kept, plain.grab().toImage()) << c.text << " " << int(c.alignment);
        const quint64 before = ShapedText::shapings();
        label.grab();
        EXPECT_EQ(ShapedText::shapings(), before) << c.text;
    }
}

// Draws a line as the painter cuts and places it, to compare with.
class PainterLine : public QWidget {
  public:
    PainterLine(QString text, Qt::TextElideMode mode, Qt::Alignment alignment, QColor colour)
        : text_(std::move(text)), mode_(mode), alignment_(alignment), colour_(colour) {
        setFont(AppFont::body());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(colour_);
        painter.setFont(font());
        painter.drawText(QRectF(rect()), int(alignment_) | Qt::TextSingleLine,
                         QFontMetricsF(font()).elidedText(text_, mode_, width()));
    }

  private:
    QString text_;
    Qt::TextElideMode mode_;
    Qt::Alignment alignment_;
    QColor colour_;
};

// A line cut to its width lands on the pixels the painter gives the same cut; it is cut and
// shaped once, and again only when the width changes.
TEST(AppLabel, ACutLinePaintsAsThePainterDrawsItOncePerWidth) {
    const QString path = QStringLiteral("/home/ada/Documents/Reports/2026/Quarterly report.pdf");
    for (const auto mode : {Qt::ElideRight, Qt::ElideMiddle, Qt::ElideLeft}) {
        for (const auto alignment :
             {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignHCenter | Qt::AlignVCenter,
              Qt::AlignRight | Qt::AlignBottom}) {
            SCOPED_TRACE(std::to_string(int(mode)) + " " + std::to_string(int(alignment)));
            AppLabel label(path, AppFont::body(), AppPalette::textPrimary);
            label.setElide(mode);
            label.setAlignment(alignment);
            label.resize(170, 30);
            const QImage drawn = label.grab().toImage();
            PainterLine plain(path, mode, alignment, AppPalette::textPrimary.resolve(&label));
            plain.resize(label.size());
            EXPECT_EQ(drawn, plain.grab().toImage());
            const quint64 before = ShapedText::shapings();
            label.grab();
            EXPECT_EQ(ShapedText::shapings(), before);
            label.resize(150, 30);
            plain.resize(label.size());
            EXPECT_EQ(label.grab().toImage(), plain.grab().toImage());
        }
    }
}

// Text the user can select is left to QLabel, which draws the selection.
TEST(AppLabel, SelectedTextIsDrawnWithItsSelection) {
    const QString text = QStringLiteral("42 % · 3.1 GB");
    AppLabel label(text, AppFont::body(), AppPalette::textPrimary);
    label.setTextInteractionFlags(Qt::TextSelectableByMouse);
    label.resize(170, 48);
    label.setSelection(0, 4);
    const QImage drawn = label.grab().toImage();  // resolves the label's colour into its palette
    QLabel plain(text);
    plain.setFont(AppFont::body());
    plain.setWordWrap(true);
    plain.setTextInteractionFlags(Qt::TextSelectableByMouse);
    plain.setPalette(label.palette());
    plain.resize(label.size());
    plain.setSelection(0, 4);
    QLabel unselected(text);
    unselected.setFont(AppFont::body());
    unselected.setWordWrap(true);
    unselected.setPalette(label.palette());
    unselected.resize(label.size());
    const QImage selected = plain.grab().toImage();
    ASSERT_NE(selected, unselected.grab().toImage());  // the selection shows
    EXPECT_EQ(drawn, selected);
}

}  // namespace
}  // namespace tovra::ui
