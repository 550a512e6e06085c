/*
 * Holds one version string as a compile-time constant.
 */
#pragma once

namespace tovra::ui::SharedAppUI {

inline constexpr const char* version = "0.0.11";

}  // namespace tovra::ui::SharedAppUI
