#pragma once

#include <string>

namespace norvik {

// The push client's configuration, as NorvikConfig.plist gives it.
struct PushConfig {
    std::string appKey;
    std::string channel;
    bool isProduction { false };
    bool isIDFA { false };
};

}
