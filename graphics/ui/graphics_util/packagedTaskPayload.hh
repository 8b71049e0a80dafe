#pragma once
// The payload of a dispatched callback: packaged work for the interpreter.

#include <memory>
#include <string>

#include <boost/function.hpp>

#include "host/interpreter.h"

namespace graphics_util {

// The stream every dispatched request and its payload name.
inline constexpr host::RequestStreamID kCallbackStreamID = static_cast<host::RequestStreamID>(-2);

class PackagedTaskPayload : public host::RequestPayload {
  public:
    // Throws std::invalid_argument "func cannot be empty." for an empty `func`.
    PackagedTaskPayload(boost::function<void()> func, std::shared_ptr<host::OutputSink> output,
                        std::shared_ptr<host::OutputSink> error, std::string name, std::string label);
    ~PackagedTaskPayload() override;

    // Calls the packaged function and returns a future that is already done,
    // held by a boost::shared_ptr inside the boost::any. What the function throws
    // leaves execute unchanged: the host captures it into the request's result.
    boost::any execute() override;
    // The readable type of the packaged callable (a std::function<void()>).
    std::string typeName() const override;

  private:
    boost::function<boost::any()> task_;
    boost::function<std::string()> typeName_;
};

}  // namespace graphics_util
