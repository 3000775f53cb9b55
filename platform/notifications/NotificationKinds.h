#pragma once

namespace platform {

// The kinds of a notification's presentation, as bit flags. The same values serve the user's
// authorization, the older registration's types and the presentation options of a foreground
// notification.
struct NotificationKinds {
    static constexpr int None = 0;
    static constexpr int Badge = 1;
    static constexpr int Sound = 2;
    static constexpr int Alert = 4;
    static constexpr int All = Badge | Sound | Alert;
};

}
