#pragma once

#include <Poco/Runnable.h>

namespace tarn {

class ORHistorySendManager;

// One send of the relay-trip history sender, made per trigger.
class ORSendHistoryThread : public Poco::Runnable
{
public:
    ORSendHistoryThread(ORHistorySendManager& manager, bool unsentOnly);
    ~ORSendHistoryThread() override;

    void run() override;

private:
    ORHistorySendManager& manager_;
    bool unsentOnly_;
};

} // namespace tarn
