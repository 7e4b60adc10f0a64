#pragma once

#include <mutex>

namespace tarn {

// One process-wide mutex per channel number, held for the socket exchange,
// so that the daemon never sees two connections of one channel at once,
// whichever controller sends them.
class RS485ChannelLock
{
public:
    // The mutex of the channel; it lives until the process ends.
    static std::mutex& Get(int channelNumber);
};

} // namespace tarn
