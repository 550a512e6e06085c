// Names from the disk are drawn with their direction controls and line breaks shown as escapes,
// in every piece that draws one, while the name itself (and what a screen reader reads) stays.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

#include "app/ui/controls/ConfirmDialog.h"
#include "app/ui/lists/PaintedListView.h"
#include "app/ui/search/HighlightedText.h"
#include "app/ui/search/PreviewPane.h"
#include "app/ui/search/QuickLookBridge.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/VisibleName.h"

namespace tovra::ui {
namespace {
namespace visible_name_test {

TEST(VisibleName, DirectionControlsAndLineBreaksShowAsEscapes) {
    const std::pair<QString, QString> cases[] = {
        {"report.pdf", "report.pdf"},
        {QString::fromUtf8("evil\u202Egnp.exe"), "evil\\u202Egnp.exe"},
        {QString::fromUtf8("\u2067x\u2069 and \u200F, \u061C"),
         "\\u2067x\\u2069 and \\u200F, \\u061C"},
        {"two\nlines\r\n.txt", "two\\nlines\\r\\n.txt"},
        {"tab\there", "tab\\there"},
        {QString("bell") + QChar(0x07) + QChar(0x7F) + QChar(0x85), "bell\\x07\\x7F\\x85"},
        {QString::fromUtf8("para\u2029line\u2028"), "para\\u2029line\\u2028"},
        // Letters of any script stay, right-to-left ones too.
        {QString::fromUtf8("שלום café.txt"), QString::fromUtf8("שלום café.txt")},
        {"", ""},
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(visibleName(name), shown) << name.toStdString();
        EXPECT_EQ(hasHiddenMarks(name), name != shown) << name.toStdString();
    }
}

QImage drawn(const std::function<void(QPainter&)>& paint) {
    QImage image(360, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(AppFont::body());
    painter.setPen(Qt::black);
    paint(painter);
    return image;
}

QImage shot(QWidget& widget) {
    widget.resize(360, 40);
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// What a row, a highlighted name and a preview's name show is the escaped name, to the pixel;
// the name itself, and its accessible name, are the name as it is.
TEST(VisibleName, RowsAndNamesDrawTheEscapes) {
    const QString name = QString::fromUtf8("evil\u202Egnp.exe");
    const QString shown = "evil\\u202Egnp.exe";
    const QRectF line(4, 4, 350, 30);
    const auto row = [&](const QString& text) {
        return drawn([&](QPainter& p) { RowText::draw(p, line, text, Qt::AlignLeft); });
    };
    EXPECT_EQ(row(name), row(shown));
    EXPECT_NE(row(name), drawn([&](QPainter& p) { p.drawText(line, name); }));
    EXPECT_EQ(RowText::width(AppFont::body(), name), RowText::width(AppFont::body(), shown));
    EXPECT_EQ(row("two\nlines"), row("two\\nlines"));

    // A match after the control keeps its own characters.
    HighlightedText raw(name, {{5, 3}}, AppFont::body(), AppPalette::textPrimary, std::nullopt,
                        Qt::ElideNone);
    HighlightedText escaped(shown, {{10, 3}}, AppFont::body(), AppPalette::textPrimary,
                            std::nullopt, Qt::ElideNone);
    EXPECT_EQ(shot(raw), shot(escaped));
    EXPECT_EQ(raw.text(), name);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&raw)->text(QAccessible::Name), name);

    ConfirmDialogContent content;
    content.title = "Delete?";
    content.items = {name};
    ConfirmDialog dialog(content, {}, {});
    bool listed = false;
    for (const AppLabel* label : dialog.findChildren<AppLabel*>()) {
        if (label->text() == shown) {
            listed = true;
            EXPECT_EQ(label->accessibleName(), name);
        }
        EXPECT_NE(label->text(), name);
    }
    EXPECT_TRUE(listed);

    // The preview window's title and name line, of a file that is there under that name.
    QTemporaryDir dir;
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto panel = makePreviewWindow({});
    QuickLookBridge bridge(*panel);
    bridge.toggle({QUrl::fromLocalFile(dir.filePath(name))}, 0);
    auto* window = dynamic_cast<QWidget*>(panel.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), shown);
    bool named = false;
    for (const AppLabel* label : window->findChildren<AppLabel*>()) {
        named = named || (label->text() == shown && label->accessibleName() == name);
    }
    EXPECT_TRUE(named);
    window->hide();
}

}  // namespace visible_name_test
}  // namespace
}  // namespace tovra::ui
