#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarn {

// One table of a loaded definition (operations, sequences, queries,
// responses): entries by key text, plus the document order of the entries,
// so that lookups by another field give the same answer on every run. An
// entry stored under a key already present replaces the earlier one and takes
// the later one's place in the order. Filled while loading, read-only after.
template <typename T>
class DefinitionTable
{
public:
    void Put(const std::string& key, std::shared_ptr<T> value)
    {
        if (!value) {
            return;
        }
        if (byKey_.count(key) != 0) {
            order_.erase(std::find(order_.begin(), order_.end(), key));
        }
        byKey_[key] = std::move(value);
        order_.push_back(key);
    }

    // The entry under the key, or empty.
    std::shared_ptr<T> Get(const std::string& key) const
    {
        const auto found = byKey_.find(key);
        return found == byKey_.end() ? nullptr : found->second;
    }

    // The first entry in document order that the predicate accepts, or empty.
    template <typename Predicate>
    std::shared_ptr<T> FindFirst(Predicate accept) const
    {
        for (const auto& key : order_) {
            const auto& entry = byKey_.at(key);
            if (accept(*entry)) {
                return entry;
            }
        }
        return nullptr;
    }

    size_t Size() const { return order_.size(); }

private:
    std::unordered_map<std::string, std::shared_ptr<T>> byKey_;
    std::vector<std::string> order_;
};

} // namespace tarn
