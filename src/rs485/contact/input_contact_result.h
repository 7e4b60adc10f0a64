#pragma once

#include "cloud/document/connection_record_element.h"
#include "common/constants.h"
#include "common/time_stamp.h"

#include <memory>
#include <string>
#include <vector>

namespace tarn {

// One change of a digital contact input: its number (1 to 16), its new state
// (true for on) and when it was seen. Header-only because the error manager
// and the error resender, which lie below this library, read and create
// results too.
class InputContactResult
{
public:
    // The time is the moment of creation.
    InputContactResult(int contactNumber, bool state) : contactNumber_(contactNumber), state_(state) {}
    // A change read back for sending again: on exactly when the text is "ON".
    InputContactResult(int contactNumber, const std::string& stateText, const TimeStamp& time)
        : contactNumber_(contactNumber), state_(stateText == kContactStateOn), time_(time)
    {
    }
    virtual ~InputContactResult() = default;

    int GetContactNumber() const { return contactNumber_; }
    bool GetState() const { return state_; }
    const TimeStamp& GetTime() const { return time_; }
    // "ON" or "OFF".
    const std::string& GetStateText() const { return state_ ? kContactStateOn : kContactStateOff; }

    // The cloud record of the change: value 1 for on and 0 for off, the
    // contact number as index, a copy of the time.
    std::shared_ptr<ConnectionRecordElement> CreateConnectionRecordElement() const
    {
        return std::make_shared<ConnectionRecordElement>(state_ ? 1 : 0, contactNumber_,
                                                         std::make_shared<TimeStamp>(time_));
    }

private:
    int contactNumber_;
    bool state_;
    TimeStamp time_;
};

using InputContactResultList = std::vector<std::shared_ptr<InputContactResult>>;

} // namespace tarn
