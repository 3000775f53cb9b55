#pragma once

#include "platform/capture/MetadataObject.h"

#include <memory>
#include <vector>

namespace platform {

class CaptureMetadataOutput;

// Told of the codes found in a frame, on the queue given with the delegate.
class CaptureMetadataOutputObjectsDelegate {
public:
    virtual ~CaptureMetadataOutputObjectsDelegate() = default;

    virtual void captureOutputDidOutputMetadataObjects(CaptureMetadataOutput& output,
        const std::vector<std::shared_ptr<const MetadataObject>>& objects) = 0;
};

}
