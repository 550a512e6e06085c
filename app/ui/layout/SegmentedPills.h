#pragma once

#include <QAbstractButton>
#include <QList>
#include <QVariant>
#include <optional>

#include "app/ui/data/ValueBinding.h"

class QVariantAnimation;

namespace tovra::ui {

// The app's segmented picker: a row of text pills, the selected one on a capsule that slides
// to the pill the user presses. The selection belongs to the caller.
class SegmentedPills : public QWidget {
    Q_OBJECT
  public:
    struct Option {
        QVariant id;
        QString title;
        friend bool operator==(const Option&, const Option&) = default;
    };
    static std::optional<int> selectedIndex(const QList<Option>& options,
                                            const QVariant& selection);
    // A pill's capsule: the title plus 14 on each side, at least 64 wide, 30 high.
    static QSize pillSize(qreal titleWidth);

    SegmentedPills(QList<Option> options, ValueBinding<QVariant> selection,
                   QWidget* parent = nullptr);

    // Re-reads the selection after the caller changed it (the capsule jumps).
    void refresh();
    const QList<QAbstractButton*>& pills() const { return pills_; }
    // Where the capsule is drawn now, or none.
    std::optional<QRectF> highlight() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void press(int index);
    void apply(std::optional<int> index, bool animated);

    QList<Option> options_;
    ValueBinding<QVariant> selection_;
    QList<QAbstractButton*> pills_;
    std::optional<int> selected_;
    std::optional<QRectF> from_;
    QVariantAnimation* slide_;
    qreal progress_ = 1;
};

}  // namespace tovra::ui
