#pragma once
// Whom a dispatched request is for.

#include <memory>

#include <boost/variant.hpp>

#include "graphics/ui/graphics_util/contextIDs.h"

namespace host {
class ZelInstance;
}

namespace graphics_util {

// Either a handle on the target's virtual machine or the identifier of its
// runtime instance. callbackHandler always names the target by its handle.
using RequestTarget = boost::variant<std::shared_ptr<host::ZelInstance>, WexID>;

}  // namespace graphics_util
