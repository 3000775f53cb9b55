#pragma once

namespace platform {

enum class StatusBarStyle : long {
    Default = 0,      // dark text, for light backgrounds
    LightContent = 1, // white text, for dark backgrounds
    DarkContent = 3,
};

}
