// Joins every test program that runs TeX. Where the kernel cannot confine the
// engine as the default settings require (no user namespaces in a chroot or
// a container, no Landlock), the library refuses to run it; the suite then
// runs it on what the kernel gives, as an application that switched the
// requirement off would, and says so once. The tests of what is missing skip
// themselves, naming it.

#include <iostream>

#include <gtest/gtest.h>

#include "host/texEngine.h"

namespace {

class TexConfinementEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        const host::TexConfinement confinement = host::texEngineConfinement();
        if (confinement.isolation && confinement.fileRules) return;
        host::TexEngineSettings settings = host::texEngineSettings();
        settings.requireIsolation = confinement.isolation;
        settings.requireFileRules = confinement.fileRules;
        host::setTexEngineSettings(settings);
        std::cout << "[ CONFINED ] " << host::describeTexConfinement(confinement) << "\n";
    }
};

// gtest owns the environment.
::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new TexConfinementEnvironment);

}  // namespace
