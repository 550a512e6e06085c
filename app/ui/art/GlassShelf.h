#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

namespace tovra::ui {

struct ShelfItem {
    QString id;
    QImage icon;
    QString title;  // shown as it is, one line
    std::optional<QString> subtitle;
};

// The Uninstall screen's closing picture: the removed items stand on a glass shelf, each icon
// slightly tilted, with a "+N" tile for those that do not fit. Columns enter one after another.
class GlassShelf : public QWidget {
    Q_OBJECT
  public:
    static constexpr double tilts[] = {-6, 3, -2, 5, -4};
    static double tilt(int index) { return tilts[index % 5]; }
    // How many columns stand on the shelf and how many items the "+N" tile counts (0: none).
    struct Split {
        int shown = 0;
        int hidden = 0;
        friend bool operator==(const Split&, const Split&) = default;
    };
    static Split split(int count, int maxShown);

    GlassShelf(std::vector<ShelfItem> items, int maxShown, QWidget* parent = nullptr);
    const Split& shown() const { return split_; }

  private:
    Split split_;
};

}  // namespace tovra::ui
