// tovra-gallery: the design system's demonstration screens in one window, for designers and for
// the screenshot tests. A developer's tool: the build makes it, nothing installs it.
#include <QApplication>
#include <QCommandLineParser>
#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollArea>
#include <QShortcut>
#include <cstdio>

#include "app/ui/previews/Galleries.h"
#ifdef TOVRA_GALLERY_PICTURES
#include "app/kit/platform/QuickLook.h"
#endif
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"

using namespace tovra::ui;

int main(int argc, char** argv) {
    // The list needs no display.
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--list") {
            for (const auto& g : galleries()) {
                std::printf("%s\t%s\n", qPrintable(g.id), qPrintable(g.title));
            }
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tovra-gallery"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows the design system's galleries: every piece in its states."));
    parser.addHelpOption();
    QCommandLineOption dark(QStringLiteral("dark"), QStringLiteral("Draw in the dark appearance."));
    QCommandLineOption list(QStringLiteral("list"), QStringLiteral("Print the gallery names."));
    parser.addOption(dark);
    parser.addOption(list);
    parser.addPositionalArgument(QStringLiteral("gallery"),
                                 QStringLiteral("The gallery to open first (see --list)."));
    parser.process(app);

    const auto& all = galleries();
    int first = 0;
    if (!parser.positionalArguments().isEmpty()) {
        const QString wanted = parser.positionalArguments().first();
        first = -1;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].id == wanted) {
                first = int(i);
            }
        }
        if (first < 0) {
            std::fprintf(stderr, "tovra-gallery: no gallery named %s (see --list)\n",
                         qPrintable(wanted));
            return 2;
        }
    }

    AppSymbols::ensureTheme();
#ifdef TOVRA_GALLERY_PICTURES
    // Pictures previewed as the app previews them: decoded by its confined decoder processes.
    SearchKitGallery::setPictureLoader(tovra::kit::confinedPictures());
#endif
    AppAppearance::shared().setAppearanceSetting(parser.isSet(dark) ? AppearanceSetting::dark
                                                                    : AppearanceSetting::light);

    // The window around the pages in the same appearance as the pages.
    const bool isDark = parser.isSet(dark);
    // Built from a button and a window colour, so that the shades the style draws scroll bars
    // and frames with follow the appearance too (a light scroll bar stood out in the dark).
    QPalette palette(AppPalette::bgSubtle.resolve(isDark), AppPalette::bgContent.resolve(isDark));
    palette.setColor(QPalette::ButtonText, AppPalette::textPrimary.resolve(isDark));
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        palette.setColor(role, QApplication::palette().color(role));
    }
    palette.setColor(QPalette::Window, AppPalette::bgContent.resolve(isDark));
    palette.setColor(QPalette::Base, AppPalette::bgContent.resolve(isDark));
    palette.setColor(QPalette::Text, AppPalette::textPrimary.resolve(isDark));
    palette.setColor(QPalette::WindowText, AppPalette::textPrimary.resolve(isDark));
    QApplication::setPalette(palette);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tovra Gallery"));
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* names = new QListWidget;
    names->setAccessibleName(QStringLiteral("Galleries"));
    names->setFixedWidth(200);
    for (const auto& g : all) {
        names->addItem(g.title);
    }
    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(QStringLiteral("Gallery"));
    scroll->setWidgetResizable(false);
    layout->addWidget(names);
    layout->addWidget(scroll, 1);
    QObject::connect(names, &QListWidget::currentRowChanged, scroll, [scroll, &all](int row) {
        if (row < 0 || row >= int(all.size())) {
            return;
        }
        QWidget* page = all[std::size_t(row)].make();
        page->setAccessibleName(all[std::size_t(row)].title);
        page->resize(page->sizeHint());
        delete scroll->takeWidget();
        scroll->setWidget(page);
    });
    names->setCurrentRow(first);
    auto* quit = new QShortcut(QKeySequence::Quit, &window);
    quit->setContext(Qt::ApplicationShortcut);
    QObject::connect(quit, &QShortcut::activated, &app, &QApplication::quit);
    window.resize(1240, 860);
    window.show();
    return QApplication::exec();
}
