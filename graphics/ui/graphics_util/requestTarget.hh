#pragma once
// Whom a dispatched request is for. The host's interpreter service declares the
// type; callbackHandler always names the target by its virtual machine's handle.

#include "host/interpreter.h"

namespace graphics_util {

using RequestTarget = host::RequestTarget;

}  // namespace graphics_util
