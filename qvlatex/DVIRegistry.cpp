#include "qvlatex/DVIRegistry.h"

#include <memory>

#include <boost/thread/lock_guard.hpp>

namespace qvlatex {

namespace {

DVI* copyOf(const DVI& source) { return new DVI(source.getData(), source.getLength()); }

size_t costOf(const std::string& body, const DVI* dvi, const LaTeXFailure& failure) {
    return DVIRegistry::kEntryOverhead + body.size() + (dvi != nullptr ? dvi->getLength() : 0) + failure.message.size();
}

}  // namespace

DVIRegistry& DVIRegistry::instance() {
    // A function-local static: created once, thread-safely, at the first
    // render that needs it; its destructor runs among the library's exit
    // handlers, after anything created later.
    static DVIRegistry registry;
    return registry;
}

DVIRegistry::DVIRegistry() = default;

DVIRegistry::~DVIRegistry() {
    const boost::lock_guard<boost::mutex> lock(mutex);
    clearLocked();
}

bool DVIRegistry::find(const std::string& body, DVI** out) { return find(body, out, nullptr); }

bool DVIRegistry::find(const std::string& body, DVI** out, LaTeXFailure* failure) {
    const boost::lock_guard<boost::mutex> lock(mutex);
    const auto it = index.find(body);
    if (it == index.end()) return false;
    const Entry& entry = *it->second;
    *out = entry.dvi != nullptr ? copyOf(*entry.dvi) : nullptr;
    if (failure != nullptr && entry.dvi == nullptr) *failure = entry.failure;
    recency.splice(recency.begin(), recency, it->second);
    return true;
}

void DVIRegistry::store(const std::string& body, const DVI* source) { add(body, source, LaTeXFailure()); }

void DVIRegistry::storeFailure(const std::string& body, const LaTeXFailure& failure) { add(body, nullptr, failure); }

void DVIRegistry::add(const std::string& body, const DVI* source, const LaTeXFailure& failure) {
    const size_t cost = costOf(body, source, failure);
    {
        const boost::lock_guard<boost::mutex> lock(mutex);
        // Checked before copying, so an oversize DVI is never duplicated.
        if (cost > budget / kLargestEntryShare || index.count(body) != 0) return;
    }
    std::unique_ptr<DVI> copy(source != nullptr ? copyOf(*source) : nullptr);
    LaTeXFailure reason = failure;
    const boost::lock_guard<boost::mutex> lock(mutex);
    // The caller stores only right after a miss under the render lock; should
    // a second store for one body ever come, the first entry stays so that no
    // DVI is lost or leaked.
    if (cost > budget / kLargestEntryShare || index.count(body) != 0) return;
    recency.push_front(Entry{body, nullptr, cost, std::move(reason)});
    try {
        index.emplace(std::string_view(recency.front().body), recency.begin());
    } catch (...) {
        recency.pop_front();
        throw;
    }
    recency.front().dvi = copy.release();
    held += cost;
    evictLocked();
}

size_t DVIRegistry::size() {
    const boost::lock_guard<boost::mutex> lock(mutex);
    return index.size();
}

size_t DVIRegistry::bytes() {
    const boost::lock_guard<boost::mutex> lock(mutex);
    return held;
}

size_t DVIRegistry::byteBudget() {
    const boost::lock_guard<boost::mutex> lock(mutex);
    return budget;
}

void DVIRegistry::setByteBudget(size_t newBudget) {
    const boost::lock_guard<boost::mutex> lock(mutex);
    budget = newBudget;
    evictLocked();
}

void DVIRegistry::clear() {
    const boost::lock_guard<boost::mutex> lock(mutex);
    clearLocked();
}

bool DVIRegistry::flushIfFull() {
    const boost::lock_guard<boost::mutex> lock(mutex);
    if (index.size() <= kFlushAbove) return false;
    clearLocked();
    return true;
}

void DVIRegistry::evictLocked() {
    while (held > budget && !recency.empty()) {
        Entry& last = recency.back();
        index.erase(std::string_view(last.body));
        held -= last.cost;
        delete last.dvi;
        recency.pop_back();
    }
}

void DVIRegistry::clearLocked() {
    index.clear();
    for (Entry& entry : recency) delete entry.dvi;
    recency.clear();
    held = 0;
}

}  // namespace qvlatex
