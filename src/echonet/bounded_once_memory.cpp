/*
 * Answers whether a key is new by looking it up in a set that stops growing at its capacity.
 */
#include "echonet/bounded_once_memory.h"

namespace tarn {

BoundedOnceMemory::BoundedOnceMemory(std::size_t capacity) : capacity_(capacity) {}

bool BoundedOnceMemory::IsFirst(const std::string& key)
{
    if (held_.count(key) != 0) {
        return false;
    }
    if (held_.size() >= capacity_) {
        passedOver_.insert(key);
        return false;
    }
    held_.insert(key);
    return true;
}

std::size_t BoundedOnceMemory::EndRound()
{
    const std::size_t count = passedOver_.size();
    passedOver_.clear();
    // Rounds that pass over 5, 3 and 7 keys return 5, 0 and 7.
    if (count <= mostSaid_) {
        return 0;
    }
    mostSaid_ = count;
    return count;
}

} // namespace tarn
