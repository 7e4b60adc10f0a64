#pragma once

// Piece sizes for feeding a fuzz input in random splits.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace tarn {
namespace fuzz {

// Sizes of 1 to largest bytes that cover the input, never none; seeded from
// the input, so that a failure repeats.
inline std::vector<std::size_t> RandomPieces(const std::uint8_t* data, std::size_t size, std::size_t largest)
{
    std::minstd_rand random(static_cast<std::uint32_t>(size * 31 + (size > 0 ? data[size / 2] : 0)));
    std::vector<std::size_t> pieces;
    for (std::size_t total = 0; total < size;) {
        pieces.push_back(1 + random() % largest);
        total += pieces.back();
    }
    if (pieces.empty())
        pieces.push_back(1);
    return pieces;
}

} // namespace fuzz
} // namespace tarn
