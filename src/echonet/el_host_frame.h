#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

// One datagram received by the host, with where it came from; the bytes
// behind it are zero.
struct ElHostFrame
{
    static constexpr size_t kSize = 2048;

    // Dotted quad of the sender: reads and writes of its objects go there.
    std::string address;
    uint16_t port = 0;
    size_t length = 0;
    std::array<unsigned char, kSize> data{};
};

using ElHostFrameList = std::shared_ptr<std::vector<std::shared_ptr<ElHostFrame>>>;

} // namespace tarn
