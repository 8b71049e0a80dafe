#include "qvlatex/DVIRegistry.h"

#include <memory>

#include <boost/thread/lock_guard.hpp>

namespace qvlatex {

namespace {

DVI* copyOf(const DVI& source) { return new DVI(source.getData(), source.getLength()); }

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

bool DVIRegistry::find(const std::string& body, DVI** out) {
    const boost::lock_guard<boost::mutex> lock(mutex);
    const auto it = map.find(body);
    if (it == map.end()) return false;
    *out = it->second != nullptr ? copyOf(*it->second) : nullptr;
    return true;
}

void DVIRegistry::store(const std::string& body, const DVI* source) {
    std::unique_ptr<DVI> copy(source != nullptr ? copyOf(*source) : nullptr);
    const boost::lock_guard<boost::mutex> lock(mutex);
    // The caller stores only right after a miss under the render lock; should
    // a second store for one body ever come, the first entry stays so that no
    // DVI is lost or leaked.
    if (map.emplace(body, copy.get()).second) copy.release();
}

size_t DVIRegistry::size() {
    const boost::lock_guard<boost::mutex> lock(mutex);
    return map.size();
}

void DVIRegistry::clear() {
    const boost::lock_guard<boost::mutex> lock(mutex);
    clearLocked();
}

bool DVIRegistry::flushIfFull() {
    const boost::lock_guard<boost::mutex> lock(mutex);
    if (map.size() <= kFlushAbove) return false;
    clearLocked();
    return true;
}

void DVIRegistry::clearLocked() {
    for (auto& entry : map) delete entry.second;
    map.clear();
}

}  // namespace qvlatex
