#pragma once

#include <QProxyStyle>

namespace tovra::ui {

// The application's style: the platform's own, except that the icons of the menu bar's and tool
// bars' overflow buttons are read only when one is drawn. The common style reads them with an
// image reader that loads every image-format plug-in (and the decoders they link) to find the
// one for PNG, which cost a start several milliseconds for a button that shows only when the
// menus do not fit.
class AppStyle : public QProxyStyle {
    Q_OBJECT
  public:
    // Over `base` (taken over), or the platform's own style without one.
    explicit AppStyle(QStyle* base = nullptr);

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

    // Makes it the application's style; before the first widget, so none is polished twice.
    static void install();
};

}  // namespace tovra::ui
