#pragma once

namespace norvik {

// What the page bridge asks of the application: the application delegate implements this, and the
// bridge reaches it through the application object's delegate.
class PushBridgeHost {
public:
    virtual ~PushBridgeHost() = default;

    // Registers for remote notifications and starts the push client.
    virtual void startNorvikSDK() = 0;
    // Registers for remote notifications only.
    virtual void registerForRemoteNotification() = 0;
};

}
