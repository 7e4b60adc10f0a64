#pragma once

#include <Poco/Runnable.h>

namespace tarn {

class OCHistorySendManager;

// One send of the output-control history sender, made per trigger.
class OCSendHistoryThread : public Poco::Runnable
{
public:
    OCSendHistoryThread(OCHistorySendManager& manager, bool unsentOnly);
    ~OCSendHistoryThread() override;

    void run() override;

private:
    OCHistorySendManager& manager_;
    bool unsentOnly_;
};

} // namespace tarn
