/*
 * Shows a list of paths as rows in a rounded box, each with a remove button, and an add button
 * underneath. The small classes at the top paint the box, the lines and the two kinds of button.
 * The editor does not change its list itself: a click calls the owner's callback, and the owner
 * passes the new list to setPaths, which builds all rows again from scratch.
 */
#include "app/ui/controls/PathListEditor.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

#include "app/ui/feedback/StatusChip.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

class Box : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(AppShape::roundedRect(QRectF(rect()), 8),
                         AppPalette::bgSubtle.opacity(0.6).resolve(this));
    }
};

class Separator : public QWidget {
  public:
    explicit Separator(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The line starts where the path text does: 12 row margin + 18 icon frame + 8 spacing =
        // 38. A change to those numbers in rebuild has to be made here too.
        painter.fillRect(QRectF(38, 0, width() - 38, 1), AppPalette::strokeHairline.resolve(this));
    }
};

class IconButton : public QAbstractButton {
  public:
    IconButton(const QString& symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol) {
        // The side is rounded up to whole pixels so that the symbol is not cut off.
        const int side = qCeil(AppSymbols::sideForPointSize(13));
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        AppSymbols::paint(painter, QRectF(rect()), symbol_, AppPalette::textTertiary.resolve(this));
    }

  private:
    QString symbol_;
};

class AddButton : public QAbstractButton {
  public:
    AddButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        QFontMetricsF fm(font_());
        // The width is 12 padding on both sides, the symbol, a gap of 6 and the text; the height
        // leaves 6 above and below. paintEvent places the parts with the same 12 and 6, so the two
        // must change together.
        return {qCeil(24 + AppSymbols::sideForPointSize(13) + 6 + fm.horizontalAdvance(text())),
                qCeil(fm.height() + 12)};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor fg = AppPalette::textPrimary.resolve(this);
        painter.setPen(QPen(AppPalette::strokeHairline.resolve(this), 1));
        // No brush is set, so just the outline is drawn; the 0.5 inset keeps the 1 wide line
        // inside the widget.
        painter.drawPath(AppShape::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8));
        const qreal side = AppSymbols::sideForPointSize(13);
        AppSymbols::paint(painter, QRectF(12, (height() - side) / 2, side, side), "plus"_sym, fg);
        painter.setFont(font_());
        painter.setPen(fg);
        painter.drawText(QRectF(12 + side + 6, 0, width(), height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }

  private:
    static QFont font_() { return AppFont::withWeight(AppFont::body(), FontWeight::medium); }
};

}  // namespace

PathListEditor::PathListEditor(QStringList paths, QSet<QString> missing, Texts texts,
                               std::function<void()> onAdd,
                               std::function<void(const QString&)> onRemove, QWidget* parent)
    : QWidget(parent),
      paths_(std::move(paths)),
      missing_(std::move(missing)),
      texts_(std::move(texts)),
      onAdd_(std::move(onAdd)),
      onRemove_(std::move(onRemove)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    box_ = new Box(this);
    column->addWidget(box_);
    auto* add = new AddButton(texts_.addTitle, this);
    connect(add, &QAbstractButton::clicked, this, [this] {
        // Either callback may be left empty; the test avoids the exception that calling an empty
        // std::function throws.
        if (onAdd_) {
            onAdd_();
        }
    });
    column->addWidget(add, 0, Qt::AlignLeft);
    // Needs box_ and the texts, so it comes after both are set.
    rebuild();
}

// Puts the path into the name so that a screen reader can tell the rows apart: "Remove" and
// "/tmp/a" give "Remove /tmp/a".
QString PathListEditor::removeAccessibleName(const QString& removeLabel, const QString& path) {
    return removeLabel + QLatin1Char(' ') + path;
}

// Replaces both sets before the rebuild, so a row is never drawn with a new path and an old
// missing mark.
void PathListEditor::setPaths(const QStringList& paths, const QSet<QString>& missing) {
    paths_ = paths;
    missing_ = missing;
    rebuild();
}

void PathListEditor::rebuild() {
    // A widget takes just one layout, so the old one has to go before the new one is made.
    // Deleting a layout leaves its widgets alive, which is why the loop below removes them. On the
    // first call there is no layout, and deleting null does nothing.
    delete box_->layout();
    for (QWidget* child : box_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Deleted later, not at once, because this can run inside a click on one of these rows:
        // remove button, onRemove_, setPaths, rebuild. The button has to outlive its own signal.
        // Hiding it takes the old row off the screen until then. Just direct children are listed;
        // what is inside a row goes with it.
        child->deleteLater();
        child->hide();
    }
    auto* list = new QVBoxLayout(box_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    separators_ = 0;
    // An empty list shows the hint text alone, with no separators.
    if (paths_.isEmpty()) {
        auto* empty =
            new AppLabel(texts_.emptyText, AppFont::caption(), AppPalette::textTertiary, box_);
        empty->setContentsMargins(12, 12, 12, 12);
        list->addWidget(empty);
        return;
    }
    for (qsizetype i = 0; i < paths_.size(); ++i) {
        const QString path = paths_[i];
        // Matched by exact string, so an entry in missing_ that is not among the paths has no
        // effect.
        const bool missing = missing_.contains(path);
        auto* row = new QWidget(box_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 7, 12, 7);
        h->setSpacing(8);
        auto* icon = new SymbolView(missing ? "folder.badge.questionmark"_sym : "folder"_sym, 13,
                                    AppPalette::textTertiary, row);
        icon->setFrame(QSizeF(18, AppSymbols::sideForPointSize(13)));
        h->addWidget(icon);
        auto* label =
            new AppLabel(path, AppFont::path(),
                         missing ? AppPalette::textTertiary : AppPalette::textPrimary, row);
        // Cuts the middle out of a long path, so its start and its last part stay readable.
        label->setElide(Qt::ElideMiddle);
        // The list asks for the width of its whole paths and cuts them only when it gets less.
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The stretch gives the label the spare width, which pushes the chip and the remove button
        // to the right end of the row.
        h->addWidget(label, 1);
        if (missing && !texts_.missingText.isEmpty()) {
            h->addWidget(new StatusChip(texts_.missingText, StatusChip::Kind::neutral, {},
                                        StatusChip::Style::tinted, row));
        }
        h->addSpacing(8);
        auto* remove = new IconButton("minus.circle.fill"_sym, row);
        remove->setAccessibleName(removeAccessibleName(texts_.removeLabel, path));
        // The path is captured by value, so the click reports the right one even after paths_ has
        // been replaced. If a path is listed twice, both rows report the same string, and the
        // owner decides what to remove.
        connect(remove, &QAbstractButton::clicked, this, [this, path] {
            if (onRemove_) {
                onRemove_(path);
            }
        });
        h->addWidget(remove);
        list->addWidget(row);
        // Lines go between rows and not after the last one, so 3 paths give 2 separators.
        if (i + 1 < paths_.size()) {
            list->addWidget(new Separator(box_));
            ++separators_;
        }
    }
}

}  // namespace tovra::ui
