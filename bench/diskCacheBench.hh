#pragma once
// What the disk cache benchmarks share: the formula they read back as an
// earlier process left it (the peer comparison typesets the same with its
// peer), a cache directory of the run's own, and no engine pool.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "host/texEngine.h"
#include "qvlatex/DVIDiskCache.h"

namespace bench {

constexpr char kDiskCacheFormula[] = "$\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}$";

// Switches the process's disk cache on in a new temporary directory, and off
// again (the directory removed) when it goes.
class TemporaryDiskCache {
  public:
    TemporaryDiskCache() {
        std::string dir = (std::filesystem::temp_directory_path() / "qvgraphics-bench-cache.XXXXXX").string();
        if (!mkdtemp(dir.data())) return;
        dir_ = dir;
        qvlatex::DiskCacheSettings settings;
        settings.enabled = true;
        settings.directory = dir_;
        qvlatex::setDiskCacheSettings(settings);
    }
    ~TemporaryDiskCache() {
        qvlatex::setDiskCacheSettings(qvlatex::DiskCacheSettings());
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    TemporaryDiskCache(const TemporaryDiskCache&) = delete;
    TemporaryDiskCache& operator=(const TemporaryDiskCache&) = delete;

    // False when no directory could be made (the cache is then off).
    bool made() const { return !dir_.empty(); }
    const std::string& directory() const { return dir_; }

  private:
    std::string dir_;
};

// The engine without pre-started processes while it lives: a process that
// finds its formulas on disk starts none, and the benchmark's one TeX run
// (the formula put on disk) should not start them either, so that the
// memory watched beside the figure is what such a process has.
class NoEnginePool {
  public:
    NoEnginePool() : saved_(host::texEngineSettings()) {
        host::TexEngineSettings settings = saved_;
        settings.poolSize = 0;
        host::setTexEngineSettings(settings);
    }
    ~NoEnginePool() { host::setTexEngineSettings(saved_); }
    NoEnginePool(const NoEnginePool&) = delete;
    NoEnginePool& operator=(const NoEnginePool&) = delete;

  private:
    host::TexEngineSettings saved_;
};

}  // namespace bench
