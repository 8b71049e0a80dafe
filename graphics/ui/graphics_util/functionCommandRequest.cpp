#include "graphics/ui/graphics_util/functionCommandRequest.hh"

#include <utility>

#include <boost/function.hpp>

#include "graphics/ui/graphics_util/packagedTaskPayload.hh"

namespace graphics_util {
namespace {

constexpr char kPayloadName[] = "packaged_task";

}  // namespace

FunctionCommandRequest::FunctionCommandRequest(std::shared_ptr<host::OutputSink> output,
                                               std::shared_ptr<host::OutputSink> error,
                                               const std::function<void()>& callback, const std::string& label)
    : host::CommandRequest(kCallbackStreamID, std::move(output), std::move(error)) {
    // The copy owns its own std::function; an empty std::function inside it is
    // still a target, and calling it throws std::bad_function_call.
    boost::function<void()> func(callback);
    if (func.empty()) func = [] {};
    setPayload(std::make_shared<PackagedTaskPayload>(std::move(func), outputSink(), errorSink(), kPayloadName, label));
}

FunctionCommandRequest::~FunctionCommandRequest() = default;

std::shared_ptr<host::RequestPayload> FunctionCommandRequest::getPayload() const { return payload(); }

}  // namespace graphics_util
