#pragma once
// A request whose payload runs a callback on the interpreter.

#include <functional>
#include <memory>
#include <string>

#include "host/interpreter.h"

namespace graphics_util {

class FunctionCommandRequest : public host::CommandRequest {
  public:
    // Copies `callback` into the payload ("packaged_task", stream -2, the two
    // sinks and `label`). Create it with std::make_shared.
    FunctionCommandRequest(std::shared_ptr<host::OutputSink> output, std::shared_ptr<host::OutputSink> error,
                           const std::function<void()>& callback, const std::string& label);
    ~FunctionCommandRequest() override;

    std::shared_ptr<host::RequestPayload> getPayload() const override;
};

}  // namespace graphics_util
