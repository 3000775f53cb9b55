#pragma once

namespace platform {

// The Foundation version number of the simulated system, for code that changes its behaviour with
// the system's age: the device setting "foundationVersion" of the current device folder, or the
// setting's default when the process has no device folder.
class FoundationVersion {
public:
    static double number();
};

}
