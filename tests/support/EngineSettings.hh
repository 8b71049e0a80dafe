#pragma once
// The TeX engine's settings as tests change them: for a scope, put back at
// its end however the test ends, and the quick limits of the tests of
// failures.

#include <chrono>

#include "host/texEngine.h"

namespace qvgraphics::test {

class EngineSettingsScope {
  public:
    // Applies edit to the settings in force; throws as setTexEngineSettings
    // does on settings it refuses.
    template <typename Edit>
    explicit EngineSettingsScope(Edit edit) : saved_(host::texEngineSettings()) {
        host::TexEngineSettings changed = saved_;
        edit(changed);
        host::setTexEngineSettings(changed);
    }
    ~EngineSettingsScope() { host::setTexEngineSettings(saved_); }
    EngineSettingsScope(const EngineSettingsScope&) = delete;
    EngineSettingsScope& operator=(const EngineSettingsScope&) = delete;

    // The settings before the change.
    const host::TexEngineSettings& saved() const { return saved_; }

  private:
    host::TexEngineSettings saved_;
};

// Limits that make an endless loop and a flood of pages quick to stop. The
// time limit is long enough that a loaded machine still meets every other
// limit first; the endless loop pays it once.
inline void quickEngineLimits(host::TexEngineSettings& settings) {
    settings.timeLimit = std::chrono::milliseconds(2500);
    settings.outputLimit = 64 << 10;
}

}  // namespace qvgraphics::test
