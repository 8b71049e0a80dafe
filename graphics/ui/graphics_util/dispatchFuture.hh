#pragma once
// What a submission returns: the future of the request and the host's handle
// on the submitted task, kept alive together. Movable, not copyable.

#include <memory>

#include <boost/thread/future.hpp>

#include "host/interpreter.h"

namespace graphics_util {

class DispatchFuture : public host::HostFuture {
  public:
    DispatchFuture() = default;  // no shared state: get() throws future_uninitialized
    DispatchFuture(boost::future<void>&& future, std::shared_ptr<host::TaskHandle> task);
    DispatchFuture(DispatchFuture&&) = default;
    DispatchFuture& operator=(DispatchFuture&&) = default;
    ~DispatchFuture() override;

    const std::shared_ptr<host::TaskHandle>& taskHandle() const { return task_; }

  private:
    std::shared_ptr<host::TaskHandle> task_;
};

}  // namespace graphics_util
