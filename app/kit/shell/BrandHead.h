#pragma once

// The brand mark at the head of Settings, in the picture made for the scheme it is drawn on
// ("TovraHeadDark" on dark, "TovraHead" on light), a fixed height with its proportions kept.

#include <QWidget>

namespace tovra::kit {

class BrandHead : public QWidget {
    Q_OBJECT
  public:
    explicit BrandHead(int height, QWidget* parent = nullptr);
    // The picture's name for the scheme.
    static QString imageName(bool dark);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int height_;
};

}  // namespace tovra::kit
