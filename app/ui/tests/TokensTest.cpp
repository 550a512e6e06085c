/*
 * These tests pin down the design tokens the UI draws with: sizes, colours, fonts, motion curves
 * and symbol icons, plus the two mechanisms that carry settings to widgets. Token tests hold
 * tables of expected values and compare them with what the token classes return. The appearance
 * tests check the order of precedence between user setting, desktop and window, then drive the
 * process-wide appearance object over the session bus and put its desktop scheme back. The
 * environment tests build small widget trees, since values there travel from parent to child. The
 * symbol tests depend on the installed icon theme and on the app's source tree.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDirIterator>
#include <QFile>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>
#include <set>

#include "app/ui/motion/AppMotion.h"
#include "app/ui/previews/WidgetSnapshot.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/tokens/AppMetrics.h"
#include "app/ui/tokens/AppPalette.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/tokens/SharedAppUI.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/AppLabel.h"
#include "app/ui/typography/TabularText.h"

namespace tovra::ui {
namespace {

TEST(Metrics, ScaleValuesAndTypeTokens) {
    EXPECT_STREQ(SharedAppUI::version, "0.0.11");
    EXPECT_EQ(AppMetrics::Spacing::md, 12);
    EXPECT_EQ(AppMetrics::Spacing::xxxl, 48);
    EXPECT_EQ(AppMetrics::Radius::glassCard, 20);
    EXPECT_EQ(AppMetrics::Radius::full, 9999);
    EXPECT_EQ(AppMetrics::ActionBar::buttonHeight, 44);
    EXPECT_EQ(AppMetrics::TypeScale::body.size, 13);
    // lead and cardTitle share a size and differ in weight only.
    EXPECT_EQ(AppMetrics::TypeScale::lead.size, AppMetrics::TypeScale::cardTitle.size);
    // Compares whole tokens rather than sizes, so giving both the same weight would fail here even
    // though the line above still held.
    EXPECT_NE(AppMetrics::TypeScale::lead, AppMetrics::TypeScale::cardTitle);
    EXPECT_EQ(AppMotion::Duration::complex, 0.375);
}

TEST(Palette, HexValuesLightAndDark) {
    // Colours are written as #aarrggbb, alpha first. The translucent rows rely on that: bgHover in
    // light mode is black at alpha 0x0a, which is 10 of 255 or about 4 %, laid over whatever is
    // beneath.
    struct Row {
        const char* name;
        ColorPair pair;
        const char* light;
        const char* dark;
    };
    const Row rows[] = {
        {"bgWindow", AppPalette::bgWindow, "#ffffffff", "#ff000000"},
        {"bgContent", AppPalette::bgContent, "#fffafafa", "#ff0a0a0a"},
        {"bgCard", AppPalette::bgCard, "#ffffffff", "#ff141414"},
        {"bgSubtle", AppPalette::bgSubtle, "#fff2f2f2", "#ff1c1c1c"},
        {"bgHover", AppPalette::bgHover, "#0a000000", "#0fffffff"},
        {"bgSelected", AppPalette::bgSelected, "#12000000", "#1affffff"},
        {"strokeHairline", AppPalette::strokeHairline, "#14000000", "#1affffff"},
        {"textPrimary", AppPalette::textPrimary, "#ff0a0a0a", "#ffffffff"},
        {"textSecondary", AppPalette::textSecondary, "#ff6b6b6b", "#ffa1a1a1"},
        {"textTertiary", AppPalette::textTertiary, "#ff9b9b9b", "#ff6e6e6e"},
        {"fillPrimaryButton", AppPalette::fillPrimaryButton, "#ff0a0a0a", "#ffffffff"},
        {"textOnPrimaryButton", AppPalette::textOnPrimaryButton, "#ffffffff", "#ff0a0a0a"},
        {"ink", AppPalette::ink, "#ff2b2e35", "#ff2b2e35"},
        {"accentConfirm", AppPalette::accentConfirm, "#ff0bb2ac", "#ff0bb2ac"},
        {"accentConfirmDeep", AppPalette::accentConfirmDeep, "#ff0a9a95", "#ff0a9a95"},
        {"accentDanger", AppPalette::accentDanger, "#ffee3e56", "#ffee3e56"},
        {"accentDangerDeep", AppPalette::accentDangerDeep, "#ffe3324b", "#ffe3324b"},
        {"accentDestructive", AppPalette::accentDestructive, "#ffd92d20", "#ffd92d20"},
        {"accentDestructiveText", AppPalette::accentDestructiveText, "#ffc8281d", "#ffff6b60"},
        {"accentWarning", AppPalette::accentWarning, "#fffcdc59", "#fffcdc59"},
        {"accentWarningDeep", AppPalette::accentWarningDeep, "#ffd9a40b", "#ffd9a40b"},
        {"accentInfo", AppPalette::accentInfo, "#ff5e92cd", "#ff5e92cd"},
        {"accentInfoDeep", AppPalette::accentInfoDeep, "#ff4a7fc0", "#ff4a7fc0"},
        {"accentNeutral", AppPalette::accentNeutral, "#ffa5a0cf", "#ffa5a0cf"},
        {"accentHighlight", AppPalette::accentHighlight, "#47a5a0cf", "#5ca5a0cf"},
        {"chart1", AppPalette::chart1, "#ff0a0a0a", "#ffffffff"},
        {"chart2", AppPalette::chart2, "#ff3d3d3d", "#ffcfcfcf"},
        {"chart3", AppPalette::chart3, "#ff6b6b6b", "#ffa1a1a1"},
        {"chart4", AppPalette::chart4, "#ff9b9b9b", "#ff6e6e6e"},
        {"chart5", AppPalette::chart5, "#ffc8c8c8", "#ff3d3d3d"},
        {"chart6", AppPalette::chart6, "#ffe6e6e6", "#ff262626"},
    };
    for (const Row& row : rows) {
        // HexArgb keeps the alpha in the text. The default name() drops it, and "#0a000000" would
        // then look the same as opaque black.
        EXPECT_EQ(row.pair.resolve(false).name(QColor::HexArgb), row.light) << row.name;
        EXPECT_EQ(row.pair.resolve(true).name(QColor::HexArgb), row.dark) << row.name;
    }
    // The dark chart greys mirror the light ones.
    EXPECT_EQ(AppPalette::chart5.dark, AppPalette::chart2.light);
}

TEST(Appearance, SettingOverridesDesktopWhichOverridesWindowPalette) {
    const QColor lightWindow(Qt::white);
    const QColor darkWindow(30, 30, 30);
    // An empty desktop value means the desktop has expressed no preference, which differs from
    // asking for light.
    struct Row {
        AppearanceSetting setting;
        std::optional<ColorScheme> desktop;
        QColor window;
        bool dark;
    };
    // Each deciding source is set against the weaker ones. In the first row the setting says dark
    // while desktop and window are both light, and dark wins. In the third the setting is system,
    // so the desktop's dark beats the white window. The window colour counts just in the last two
    // rows, where the other two sources are silent.
    const Row rows[] = {
        {AppearanceSetting::dark, ColorScheme::light, lightWindow, true},
        {AppearanceSetting::light, ColorScheme::dark, darkWindow, false},
        {AppearanceSetting::system, ColorScheme::dark, lightWindow, true},
        {AppearanceSetting::system, ColorScheme::light, darkWindow, false},
        {AppearanceSetting::system, std::nullopt, darkWindow, true},
        {AppearanceSetting::system, std::nullopt, lightWindow, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(AppAppearance::resolveDark(r.setting, r.desktop, r.window), r.dark);
    }
    // The portal's color-scheme numbers are 1 for prefer dark, 2 for prefer light and 0 for no
    // preference. Zero has to become an empty value so that the window palette gets its turn.
    EXPECT_EQ(AppAppearance::schemeFromPortal(1), ColorScheme::dark);
    EXPECT_EQ(AppAppearance::schemeFromPortal(2), ColorScheme::light);
    EXPECT_EQ(AppAppearance::schemeFromPortal(0), std::nullopt);
    // Motion is reduced when the first argument is true or when the second is present and false.
    // An absent second argument is not read as false, so motion stays on in the last case.
    EXPECT_TRUE(AppAppearance::resolveReduceMotion(true, true));
    EXPECT_TRUE(AppAppearance::resolveReduceMotion(false, false));
    EXPECT_FALSE(AppAppearance::resolveReduceMotion(false, std::nullopt));
}

// The desktop's switch between light and dark reaches the app while it runs: the portal's
// settings signal, sent on the session bus as the desktop sends it.
TEST(Appearance, TheDesktopsSchemeChangeIsFollowedLive) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    AppAppearance& appearance = AppAppearance::shared();
    appearance.setAppearanceSetting(AppearanceSetting::system);
    // The signal has to come from the owner of the portal's name, so the test takes that name
    // itself. Registration fails if another process on this bus already owns it, and nothing after
    // this point could work then.
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    int changes = 0;
    // Context object for the connection. The shared appearance outlives this test, and since this
    // object is declared after the counter it is destroyed before it, which cuts the connection
    // while the counter still exists.
    QObject counting;
    QObject::connect(&appearance, &AppAppearance::changed, &counting, [&] { ++changes; });
    QWidget widget;
    // Dark, light, dark: the second and third steps each have to undo the one before, so a
    // listener that reacts once and then stops is caught.
    for (uint scheme : {1u, 2u, 1u}) {
        // Sent to this process alone: the tests share one session bus, and a broadcast would
        // switch the look of every other test program that runs meanwhile.
        QDBusMessage signal = QDBusMessage::createTargetedSignal(
            bus.baseService(), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        // The signal carries three arguments: namespace, key and value. The value needs the
        // QDBusVariant wrapper because the portal declares it as a variant; a bare uint would give
        // the message a different signature.
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
        const bool dark = scheme == 1;
        // Qt learns the new owner of the portal's name a moment after it is taken, and drops
        // a signal from an owner it does not know yet; the desktop repeats nothing, so the
        // test sends again until the switch is seen.
        int attempts = 0;
        // Each pass sends once and then runs the event loop for up to a second, which is what lets
        // the signal arrive. The count stops the loop after 60 sends, so a switch that fails to
        // arrive costs about a minute before the check below reports it.
        do {
            ASSERT_TRUE(bus.send(signal));
            (void)QTest::qWaitFor([&] { return AppAppearance::isDark(&widget) == dark; }, 1'000);
        } while (AppAppearance::isDark(&widget) != dark && ++attempts < 60);
        EXPECT_EQ(AppAppearance::isDark(&widget), dark) << scheme;
    }
    // A lower bound: the three switches must be announced, and further emissions are allowed.
    EXPECT_GE(changes, 3);
    bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    // The last step left the shared object on dark. Clearing the desktop scheme keeps that from
    // leaking into tests that run later in the same process.
    appearance.setDesktopScheme(std::nullopt);
}

TEST(Environment, ValuesAreInheritedAndNearestWins) {
    QWidget root;
    auto* middle = new QWidget(&root);
    auto* leaf = new QWidget(middle);
    // With nothing set anywhere up the chain, the flags read false and the size override is empty.
    EXPECT_FALSE(AppEnvironment::reduceGlass(leaf));
    EXPECT_FALSE(AppEnvironment::staticRendering(leaf));
    EXPECT_EQ(AppEnvironment::buttonSizeOverride(leaf), std::nullopt);

    AppEnvironment::setReduceGlass(&root, true);
    AppEnvironment::setButtonSizeOverride(&root, ButtonSize::bar);
    // The leaf now has two ancestors with a size. The walk up from the leaf meets middle first, so
    // large hides the bar set on root.
    AppEnvironment::setButtonSizeOverride(middle, ButtonSize::large);
    EXPECT_TRUE(AppEnvironment::reduceGlass(leaf));
    EXPECT_EQ(AppEnvironment::buttonSizeOverride(leaf), ButtonSize::large);
    // An explicit false is a value of its own and hides the root's true. Setting nullopt, as
    // below, removes the entry instead, and the root's true shows through again.
    AppEnvironment::setReduceGlass(middle, false);
    EXPECT_FALSE(AppEnvironment::reduceGlass(leaf));
    AppEnvironment::setReduceGlass(middle, std::nullopt);
    EXPECT_TRUE(AppEnvironment::reduceGlass(leaf));
}

// Counts the environment change events that reach this widget and passes them on to QWidget, so
// its normal handling is undisturbed.
class ChangeCounter : public QWidget {
  public:
    using QWidget::QWidget;
    int changes = 0;

  protected:
    bool event(QEvent* e) override {
        if (e->type() == AppEnvironment::environmentChangeEvent()) {
            ++changes;
        }
        return QWidget::event(e);
    }
};

TEST(Environment, ChangesReachEveryDescendantOnceAndEqualValuesStaySilent) {
    QWidget root;
    auto* child = new ChangeCounter(&root);
    auto* grandchild = new ChangeCounter(child);
    AppEnvironment::setStaticRendering(&root, true);
    // The counters are read without running the event loop in between, so the setter has to
    // deliver its events before it returns. Posting them would leave both counts at 0 here.
    EXPECT_EQ(child->changes, 1);
    EXPECT_EQ(grandchild->changes, 1);
    // Writing the value already in place must send nothing. Without that check each repeated write
    // would make the whole subtree react again.
    AppEnvironment::setStaticRendering(&root, true);
    EXPECT_EQ(grandchild->changes, 1);
}

TEST(Fonts, TokensFollowTheTypeScale) {
    using AppFont::Design;
    using AppFont::Token;
    struct Row {
        Token token;
        AppFont::Spec spec;
    };
    // A sample of the scale covering the standard, rounded and monospaced designs, with the last
    // field both on and off. The whole spec is compared, so a change in one field is enough to
    // fail the row.
    const Row rows[] = {
        {Token::display, {52, FontWeight::heavy, Design::standard, false}},
        {Token::sizeNumber, {44, FontWeight::bold, Design::rounded, true}},
        {Token::sizeNumberSmall, {22, FontWeight::bold, Design::rounded, true}},
        {Token::stat, {30, FontWeight::heavy, Design::standard, true}},
        {Token::screenTitle, {22, FontWeight::semibold, Design::standard, false}},
        {Token::body, {13, FontWeight::regular, Design::standard, false}},
        {Token::path, {11, FontWeight::regular, Design::monospaced, true}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(AppFont::spec(r.token), r.spec) << int(r.token);
    }
    EXPECT_EQ(AppFont::uiFamily(), "Inter");
    const QFont body = AppFont::body();
    // pixelSize() returns -1 for a font sized in points, so this also proves that the token is
    // applied in pixels and does not vary with the screen's DPI.
    EXPECT_EQ(body.pixelSize(), 13);
    // QFontInfo reports the face that was actually matched. Asking the QFont would just repeat the
    // requested name and hide a missing Inter.
    EXPECT_EQ(QFontInfo(body).family(), "Inter");
    EXPECT_EQ(AppFont::heroTitle().weight(), QFont::ExtraBold);
    // Named, not the platform's "fixed" font, which extra font packages can make proportional.
    EXPECT_EQ(AppFont::monospacedFamily(), "DejaVu Sans Mono");
    EXPECT_EQ(QFontInfo(AppFont::path()).family(), "DejaVu Sans Mono");
    EXPECT_TRUE(QFontInfo(AppFont::path()).fixedPitch());
}

TEST(Fonts, TabularDigitsTakeEqualAdvances) {
    const QFont font = AppFont::sizeNumber();
    // The face's own figures are proportional, which is why the cells exist.
    const QFontMetricsF metrics(font);
    // Precondition for the checks below: if the face had equal digits to begin with, they would
    // pass without TabularText doing anything.
    EXPECT_NE(metrics.horizontalAdvance(QStringLiteral("1")),
              metrics.horizontalAdvance(QStringLiteral("0")));
    const qreal one = TabularText::width(font, QStringLiteral("1"));
    for (char c = '0'; c <= '9'; ++c) {
        EXPECT_DOUBLE_EQ(TabularText::width(font, QString(QChar(c))), one) << c;
    }
    // A readout that counts from 111 KB to 888 KB must keep its width, otherwise the text around
    // it would shift with each update.
    EXPECT_DOUBLE_EQ(TabularText::width(font, QStringLiteral("111 KB")),
                     TabularText::width(font, QStringLiteral("888 KB")));
}

TEST(Motion, CurvesAndMoments) {
    const AppAnimation& standard = AppMotion::Curve::standard();
    EXPECT_EQ(standard.easing.type(), QEasingCurve::BezierSpline);
    EXPECT_DOUBLE_EQ(standard.duration, 0.3);
    // standard starts flat; emphasized covers most of the way early; neither overshoots.
    EXPECT_LT(standard.easing.valueForProgress(0.1), 0.1);
    EXPECT_GT(AppMotion::Curve::emphasized().easing.valueForProgress(0.2), 0.6);
    // Sampled in steps of 0.05. The 1e-9 leaves room for rounding in the curve's arithmetic, not
    // for a visible overshoot.
    for (double p = 0; p <= 1.0; p += 0.05) {
        EXPECT_LE(AppMotion::Curve::emphasized().easing.valueForProgress(p), 1.0 + 1e-9);
    }
    const AppAnimation screen = AppMotion::animation(AppMotion::Moment::screenSwitch);
    EXPECT_DOUBLE_EQ(screen.duration, 0.2);
    // The moment borrows the standard curve but runs it in 0.2 s instead of 0.3 s, so curve and
    // duration are checked separately.
    EXPECT_EQ(screen.easing, standard.easing);
    // With the second argument true the moment's own animation is replaced by the shared fade.
    EXPECT_EQ(AppMotion::animation(AppMotion::Moment::countUp, true), AppMotion::reducedFade());
    EXPECT_DOUBLE_EQ(AppMotion::reducedFade().duration, 0.2);
    // Springs settle on the target and run their own settling time.
    const AppAnimation scan = AppMotion::animation(AppMotion::Moment::scanStart);
    EXPECT_EQ(scan.easing.type(), QEasingCurve::Custom);
    EXPECT_NEAR(scan.easing.valueForProgress(1.0), 1.0, 1e-9);
    // Just before the end the spring must already lie within 0.5 % of its target, so that stopping
    // there shows no jump.
    EXPECT_NEAR(scan.easing.valueForProgress(0.99), 1.0, 0.005);
    EXPECT_GT(scan.duration, 0.45);
}

TEST(Symbols, SnapshotsDrawSymbolsAtTheirOwnPixelRatio) {
    // A symbol in a 2× snapshot is the icon rendered at 2× from its SVG, not a 1× picture
    // stretched: compared with that reference, pixel by pixel.
    SymbolView view("folder"_sym, 24, AppPalette::textPrimary);
    // No layout is involved, so the view has to be given its size before it is rendered.
    view.resize(view.sizeHint());
    const QImage shot = WidgetSnapshot::render(&view, 2).convertToFormat(QImage::Format_ARGB32);
    const qreal side = qMin(view.width(), view.height());
    QImage reference(shot.size(), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so the drawing below works in logical units while the image
    // holds twice as many pixels each way.
    reference.setDevicePixelRatio(2);
    reference.fill(AppPalette::bgContent.resolve(&view));
    {
        QPainter p(&reference);
        // The largest centred square that fits the view, in logical units.
        const QRectF target((view.width() - side) / 2, (view.height() - side) / 2, side, side);
        // Requested in device pixels: a side of 24 asks for a 48 × 48 picture. Drawn into a
        // 24-unit target at ratio 2, it lands pixel for pixel without scaling.
        QPixmap icon = AppSymbols::icon("folder"_sym).pixmap(QSize(int(side * 2), int(side * 2)));
        QPixmap tinted(icon.size());
        tinted.fill(Qt::transparent);
        QPainter t(&tinted);
        t.drawPixmap(0, 0, icon);
        // SourceIn keeps the icon's alpha and takes the colour from the fill, so the shape stays
        // and its original colours vanish.
        t.setCompositionMode(QPainter::CompositionMode_SourceIn);
        t.fillRect(tinted.rect(), AppPalette::textPrimary.resolve(&view));
        // Painting on the pixmap has to end before the other painter uses it as a source.
        t.end();
        p.drawPixmap(target, tinted, QRectF(tinted.rect()));
    }
    const QImage ref = reference.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int y = 0; y < ref.height(); ++y) {
        for (int x = 0; x < ref.width(); ++x) {
            // Differences are taken in grey levels from 0 to 255 and averaged over the whole
            // picture, background included. The limit of 2 tolerates small differences along
            // antialiased edges.
            sum += std::abs(qGray(ref.pixel(x, y)) - qGray(shot.pixel(x, y)));
        }
    }
    EXPECT_LT(sum / (ref.width() * ref.height()), 2.0);
}

TEST(Symbols, EveryMappedNameResolvesInTheInstalledTheme) {
    for (const auto& [symbol, name] : AppSymbols::table()) {
        // Asks the theme directly, so a mapping to a name the theme lacks is reported even if the
        // icon lookup below were to supply something else.
        EXPECT_TRUE(QIcon::hasThemeIcon(name))
            << symbol.toStdString() << " -> " << name.toStdString();
        EXPECT_FALSE(AppSymbols::icon(symbol).isNull()) << symbol.toStdString();
    }
    EXPECT_EQ(AppSymbols::freedesktopName(QStringLiteral("no.such.symbol")), std::nullopt);
}

TEST(Symbols, EverySymbolNameInTheAppSourcesIsMapped) {
    // Finds symbol names written as literals, such as "folder"_sym, and captures the part between
    // the quotes. A name put together at run time is not seen by this scan.
    const QRegularExpression literal(QStringLiteral("\"([A-Za-z0-9.]+)\"_sym"));
    std::set<QString> used;
    // TOVRA_APP_SOURCE_DIR has to be a string literal defined by the build, because QStringLiteral
    // needs one at compile time.
    QDirIterator it(QStringLiteral(TOVRA_APP_SOURCE_DIR), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // An unreadable file ends the test, since skipping it could hide an unmapped name.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch& m : literal.globalMatch(text)) {
            used.insert(m.captured(1));
        }
    }
    EXPECT_GT(used.size(), 10u);  // the scan found the controls' own symbols
    // The set holds each name once, so a missing mapping is reported a single time however many
    // files use it.
    for (const QString& name : used) {
        EXPECT_TRUE(AppSymbols::freedesktopName(name).has_value())
            << "unmapped: " << name.toStdString();
    }
}

}  // namespace
}  // namespace tovra::ui
