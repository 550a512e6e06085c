#pragma once

namespace tovra::ui {

// The size scale shared by every kit button; containers force one through
// AppEnvironment::setButtonSizeOverride.
enum class ButtonSize { regular, large, bar };

}  // namespace tovra::ui
