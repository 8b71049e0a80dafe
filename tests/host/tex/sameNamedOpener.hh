#pragma once
// An opener whose class has the same name as one in another test file's
// unnamed namespace: two classes that only their files tell apart.

#include <memory>

#include "host/texEngine.h"

namespace hosttest {

std::unique_ptr<host::TexFileOpener> sameNamedOpener();

}  // namespace hosttest
