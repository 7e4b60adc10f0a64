#pragma once

#include "cloud/document/connection_record_element.h"
#include "common/time_stamp.h"

#include <memory>
#include <string>
#include <vector>

namespace tarn {

// One change of a digital contact input as the error manager records and
// sends it: its number (1 to 16), its new state (true for on) and when it
// was seen. The contact controller's results are of this kind.
class ContactChange
{
public:
    // The time is the moment of creation.
    ContactChange(int contactNumber, bool state);
    // A change read back for sending again: on exactly when the text is "ON".
    ContactChange(int contactNumber, const std::string& stateText, const TimeStamp& time);
    virtual ~ContactChange();

    int GetContactNumber() const { return contactNumber_; }
    bool GetState() const { return state_; }
    const TimeStamp& GetTime() const { return time_; }
    // "ON" or "OFF".
    const std::string& GetStateText() const;

    // The cloud record of the change: value 1 for on and 0 for off, the
    // contact number as index, a copy of the time.
    std::shared_ptr<ConnectionRecordElement> CreateConnectionRecordElement() const;

private:
    int contactNumber_;
    bool state_;
    TimeStamp time_;
};

using ContactChangeList = std::vector<std::shared_ptr<ContactChange>>;

} // namespace tarn
