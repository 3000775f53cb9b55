#pragma once

namespace platform {

// Why a web view is about to start a load.
enum class NavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5, // also addresses set by script and loads in frames
};

}
