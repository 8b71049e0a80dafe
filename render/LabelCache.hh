#pragma once
// Laid-out labels by everything that changes their layout, so that a label
// laid out again costs a lookup: a byte budget, least recently used out.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>

#include "render/Label.hh"
#include "render/LabelRequest.h"

namespace qvrender {

// Hash and equality of requests over the fields that change a layout: all
// but the colour and the choice of source, which only drawing reads.
struct LayoutHash {
    size_t operator()(const LabelRequest& r) const;
};
struct SameLayout {
    bool operator()(const LabelRequest& a, const LabelRequest& b) const;
};

class LabelCache {
  public:
    // A request and its LayoutHash, worked out once for a lookup and the
    // insert after it.
    struct Key {
        size_t hash;
        const LabelRequest* request;
    };
    static Key keyOf(const LabelRequest& request) { return {LayoutHash()(request), &request}; }

    struct Entry {
        Key key;  // the body's own request
        std::shared_ptr<LabelBody> body;
        std::vector<std::string> warnings;  // replayed on every hit
        size_t bytes = 0;
    };

    // budget: most bytes held (0 keeps nothing).
    explicit LabelCache(size_t budget);

    // The entry of a request with the same layout, made the most recent;
    // null when there is none. Valid until the next insert.
    const Entry* find(const Key& key);
    // Keeps a label laid out from the request of key, then drops the least
    // recently used until the budget holds; one larger than the budget is
    // not kept.
    void insert(const Key& key, std::shared_ptr<LabelBody> body, std::vector<std::string> warnings);
    void setBudget(size_t budget);

    size_t budget() const { return budget_; }
    size_t bytes() const { return bytes_; }
    size_t entries() const { return entries_.size(); }

  private:
    void trim();

    struct KeyHash {
        size_t operator()(const Key& k) const { return k.hash; }
    };
    struct SameKey {
        bool operator()(const Key& a, const Key& b) const { return SameLayout()(*a.request, *b.request); }
    };
    using Entries = boost::multi_index_container<
        Entry,
        boost::multi_index::indexed_by<
            boost::multi_index::sequenced<>,  // most recently used first
            boost::multi_index::hashed_unique<boost::multi_index::member<Entry, Key, &Entry::key>, KeyHash, SameKey>>>;

    size_t budget_;
    size_t bytes_ = 0;
    Entries entries_;
};

}  // namespace qvrender
