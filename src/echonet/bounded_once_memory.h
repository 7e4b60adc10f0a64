#pragma once

#include <cstddef>
#include <set>
#include <string>

namespace tarn {

// What a repeated task has said once and must not say again, held to a
// bound: once full it keeps what it holds and takes nothing more, so a
// network that keeps announcing more odd devices than it holds neither
// grows it nor makes it forget and say everything again. The keys turned
// away are counted per round (one discovery run), so that their number can
// be said once instead of each of them.
class BoundedOnceMemory
{
public:
    explicit BoundedOnceMemory(std::size_t capacity);
    virtual ~BoundedOnceMemory() = default;

    // True the first time the key comes while there is room, and the key is
    // then held; false for a held key and, once full, for any other (which
    // this round then counts as passed over).
    bool IsFirst(const std::string& key);
    // Ends a round: the number of different keys it passed over for want of
    // room when that is more than any round said before, so that the same
    // crowd is told of once; otherwise 0.
    std::size_t EndRound();

    std::size_t Size() const { return held_.size(); }
    std::size_t Capacity() const { return capacity_; }

private:
    std::size_t capacity_;
    std::set<std::string> held_;
    // This round's keys turned away; at most the round's own keys.
    std::set<std::string> passedOver_;
    std::size_t mostSaid_ = 0;
};

} // namespace tarn
