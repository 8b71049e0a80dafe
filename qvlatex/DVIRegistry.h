#pragma once
// The process-wide cache of rendered DVI, keyed by the LaTeX body text.

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/thread/mutex.hpp>

#include "qvgraphics_export.h"
#include "qvlatex/DVI.h"
#include "qvlatex/LaTeXParser.h"

namespace qvlatex {

// Bounded twice: in entries (past kFlushAbove the next miss empties the whole
// cache) and in bytes (the least recently used entries go first once the
// budget is exceeded). Every operation takes the registry's mutex; a hit costs
// a hash look-up and a copy of the DVI.
class QVGRAPHICS_EXPORT DVIRegistry {
  public:
    // Past this many entries the next miss empties the whole cache.
    static constexpr size_t kFlushAbove = 10000;
    // Bytes the cache may hold by default: DVI bytes, body texts and the
    // bookkeeping of each entry.
    static constexpr size_t kDefaultByteBudget = size_t(64) << 20;
    // An entry that would cost more than this share of the budget (a quarter)
    // is not kept: one huge DVI would otherwise push out everything else.
    static constexpr size_t kLargestEntryShare = 4;
    // What an entry costs beyond its body text and DVI bytes: its list node,
    // index slot and DVI object, so that many tiny entries count too.
    static constexpr size_t kEntryOverhead = 128;

    // The one registry of the process, created on first use; it is torn down
    // (every cached DVI destroyed) when the library is unloaded.
    static DVIRegistry& instance();

    DVIRegistry();
    // Destroys every cached DVI; copies handed out are the callers'.
    ~DVIRegistry();
    DVIRegistry(const DVIRegistry&) = delete;
    DVIRegistry& operator=(const DVIRegistry&) = delete;

    // Present with a DVI: *out gets a new copy the caller owns, true. Present
    // as a failure: *out gets null, true. Absent: false, *out untouched. A hit
    // makes the entry the most recently used.
    bool find(const std::string& body, DVI** out);
    // Adds body with a copy of source, or as a failure when source is null,
    // as the most recently used entry, then drops least recently used entries
    // until the cache is within its byte budget. An entry costing more than
    // budget / kLargestEntryShare is not kept (the caller keeps its own DVI).
    // An existing entry is left as it is. On allocation failure nothing changes.
    void store(const std::string& body, const DVI* source);
    // As store(body, nullptr), with the reason the entry keeps for as long as
    // the cache holds it.
    void storeFailure(const std::string& body, const LaTeXFailure& failure);
    // As find; for a failure entry *failure also gets its reason (kind
    // LaTeXNoFailure when it was stored without one). failure may be null.
    bool find(const std::string& body, DVI** out, LaTeXFailure* failure);
    // Entries, failures included.
    size_t size();
    // Bytes held, counted as kEntryOverhead plus the body's, the DVI's and a
    // failure's message length per entry.
    size_t bytes();
    // The byte budget; lowering it drops least recently used entries at once.
    size_t byteBudget();
    void setByteBudget(size_t budget);
    // Destroys every cached DVI and empties the cache.
    void clear();
    // The capacity policy: clear() when there are more than kFlushAbove
    // entries. True when it flushed.
    bool flushIfFull();

  private:
    struct Entry {
        std::string body;
        DVI* dvi;
        size_t cost;
        LaTeXFailure failure;
    };
    using Recency = std::list<Entry>;  // most recently used first

    void add(const std::string& body, const DVI* source, const LaTeXFailure& failure);
    void clearLocked();
    void evictLocked();

    boost::mutex mutex;
    Recency recency;
    // Keys view the bodies inside `recency`, whose nodes never move.
    std::unordered_map<std::string_view, Recency::iterator> index;
    size_t held = 0;
    size_t budget = kDefaultByteBudget;
};

}  // namespace qvlatex
