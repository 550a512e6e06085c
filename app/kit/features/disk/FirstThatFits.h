#pragma once

// A row of widgets that stands them side by side when their ideal widths fit the width it is
// given, and stacks them otherwise: of the two arrangements, the first that fits. A narrow
// window thus gets a stacked notice instead of one cut off at the edge.

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QBoxLayout;

namespace tovra::kit {

class FirstThatFits : public QWidget {
    Q_OBJECT
  public:
    FirstThatFits(int rowSpacing, int columnSpacing, QWidget* parent = nullptr);

    void addWidget(QWidget* widget);
    // A flexible space of at least `minimum` points between side-by-side widgets; nothing when
    // stacked.
    void addFlexibleSpace(int minimum);
    bool sideBySide() const { return sideBySide_; }
    // The width the side-by-side arrangement needs.
    int rowWidth() const;
    // Holds one arrangement whatever the width (none: the first that fits again).
    void setForced(std::optional<bool> sideBySide);
    // Told each time the arrangement changes (true: side by side).
    std::function<void(bool)> arranged;

    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuild();
    void choose(bool sideBySide);
    int gapBefore(std::size_t index) const;

    QBoxLayout* layout_;
    int rowSpacing_;
    int columnSpacing_;
    std::vector<QWidget*> widgets_;
    std::vector<int> spaces_;  // per widget: the flexible space before it, or -1
    int pendingSpace_ = -1;
    bool sideBySide_ = true;
    std::optional<bool> forced_;
};

}  // namespace tovra::kit
