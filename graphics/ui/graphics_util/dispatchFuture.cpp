/*
 * Moves a request's future into the host's future base and keeps the task handle beside it.
 */
#include "graphics/ui/graphics_util/dispatchFuture.hh"

#include <utility>

namespace graphics_util {

DispatchFuture::DispatchFuture(boost::future<void>&& future, std::shared_ptr<host::TaskHandle> task)
    : host::HostFuture(std::move(future)), task_(std::move(task)) {}

DispatchFuture::~DispatchFuture() = default;

}  // namespace graphics_util
