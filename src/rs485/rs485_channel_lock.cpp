#include "rs485/rs485_channel_lock.h"

#include <map>
#include <memory>

namespace tarn {

std::mutex& RS485ChannelLock::Get(int channelNumber)
{
    // Never destroyed: an exchange may still run while static objects go.
    static auto* locks = new std::map<int, std::unique_ptr<std::mutex>>();
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    auto& entry = (*locks)[channelNumber];
    if (!entry) {
        entry = std::make_unique<std::mutex>();
    }
    return *entry;
}

} // namespace tarn
