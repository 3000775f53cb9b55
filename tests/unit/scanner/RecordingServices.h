#pragma once

#include "kestrin/CallResult.h"
#include "kestrin/ShellServices.h"

#include <string>
#include <vector>

namespace scannertest {

// Services that keep every answer a plug-in sends, in order, with its callback identifier.
class RecordingServices : public kestrin::ShellServices {
public:
    struct Answer {
        kestrin::CallResult result;
        std::string callbackRef;
    };
    void sendResult(const kestrin::CallResult& result, const std::string& callbackRef) override { answers.push_back({ result, callbackRef }); }
    std::vector<Answer> answers;
};

}
