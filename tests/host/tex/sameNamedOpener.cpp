#include "host/tex/sameNamedOpener.hh"

namespace {

// Serves a format of its own, unlike the class of this name in texFormatKeyTest.cpp.
class Opener : public host::TexFileOpener {
  public:
    std::iostream* open(const std::string&, std::ios_base::openmode) override { return nullptr; }
};

}  // namespace

namespace hosttest {

std::unique_ptr<host::TexFileOpener> sameNamedOpener() { return std::make_unique<Opener>(); }

}  // namespace hosttest
