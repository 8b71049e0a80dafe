#pragma once
// The process-wide cache of rendered DVI, keyed by the LaTeX body text.

#include <map>
#include <string>

#include <boost/thread/mutex.hpp>

#include "qvgraphics_export.h"
#include "qvlatex/DVI.h"

namespace qvlatex {

class QVGRAPHICS_EXPORT DVIRegistry {
  public:
    // Past this many entries the next miss empties the whole cache.
    static constexpr size_t kFlushAbove = 10000;

    // The one registry of the process, created on first use; it is torn down
    // (every cached DVI destroyed) when the library is unloaded.
    static DVIRegistry& instance();

    DVIRegistry();
    // Destroys every cached DVI; copies handed out are the callers'.
    ~DVIRegistry();
    DVIRegistry(const DVIRegistry&) = delete;
    DVIRegistry& operator=(const DVIRegistry&) = delete;

    // Present with a DVI: *out gets a new copy the caller owns, true. Present
    // as a failure: *out gets null, true. Absent: false, *out untouched.
    bool find(const std::string& body, DVI** out);
    // Adds body with a copy of source, or as a failure when source is null.
    // An existing entry is left as it is. On allocation failure nothing changes.
    void store(const std::string& body, const DVI* source);
    // Entries, failures included.
    size_t size();
    // Destroys every cached DVI and empties the map.
    void clear();
    // The capacity policy: clear() when there are more than kFlushAbove
    // entries. True when it flushed.
    bool flushIfFull();

  private:
    void clearLocked();

    boost::mutex mutex;
    std::map<std::string, DVI*> map;
};

}  // namespace qvlatex
