#pragma once

// Lengths are logical pixels (one point of the design = one device-independent pixel).

namespace tovra::ui {

enum class FontWeight { regular, medium, semibold, bold, heavy };

struct TypeToken {
    double size = 0;
    FontWeight weight = FontWeight::regular;
    friend bool operator==(const TypeToken&, const TypeToken&) = default;
};

namespace AppMetrics {

namespace Spacing {
inline constexpr double xxs = 2;
inline constexpr double xs = 4;
inline constexpr double sm = 8;
inline constexpr double md = 12;
inline constexpr double lg = 16;
inline constexpr double xl = 24;
inline constexpr double xxl = 32;
inline constexpr double xxxl = 48;
}  // namespace Spacing

namespace Radius {
inline constexpr double input = 8;
inline constexpr double button = 12;
inline constexpr double cardSmall = 16;
inline constexpr double glassCard = 20;
inline constexpr double panel = 24;
// Larger than half of any control's height, so a rounded rectangle with it is a capsule.
inline constexpr double full = 9999;
}  // namespace Radius

namespace ActionBar {
inline constexpr double height = 64;
inline constexpr double paddingLeading = 22;
inline constexpr double padding = 10;
inline constexpr double gap = 16;
inline constexpr double bottomMargin = 16;
inline constexpr double buttonHeight = 44;
inline constexpr double buttonPaddingX = 28;
inline constexpr double buttonFontSize = 14;
inline constexpr double textSize = 13;
}  // namespace ActionBar

namespace TypeScale {
inline constexpr TypeToken display{52, FontWeight::heavy};
inline constexpr TypeToken sizeNumber{44, FontWeight::bold};
inline constexpr TypeToken headline{40, FontWeight::heavy};
inline constexpr TypeToken stat{30, FontWeight::heavy};
inline constexpr TypeToken heroTitle{26, FontWeight::heavy};
inline constexpr TypeToken screenTitle{22, FontWeight::semibold};
inline constexpr TypeToken cardTitle{15, FontWeight::semibold};
inline constexpr TypeToken lead{15, FontWeight::regular};
inline constexpr TypeToken body{13, FontWeight::regular};
inline constexpr TypeToken eyebrow{12, FontWeight::semibold};
inline constexpr TypeToken caption{11, FontWeight::regular};
}  // namespace TypeScale

}  // namespace AppMetrics
}  // namespace tovra::ui
