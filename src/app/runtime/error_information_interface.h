#pragma once

#include <string>

namespace tarn {

// What an error source (a device or contact controller) tells the error
// records that follow its conditions. The defaults report an error at its
// first detection under an empty id, without a status code, and its recovery
// at the first recovery check. Called on the thread that evaluates the
// source's errors; implementations read their own settings without locks.
class ErrorInformationInterface
{
public:
    ErrorInformationInterface() = default;
    virtual ~ErrorInformationInterface() = default;

    // The physical id of the source's error records and the key of its
    // status code.
    virtual std::string GetPhysicalId() const { return std::string(); }
    // Milliseconds a condition, and then its recovery, must last before it
    // is reported.
    virtual int GetErrorWaitingTime() const { return 0; }
    // When an error is reported, also set its status code for the source.
    virtual bool IsSetStatusCode() const { return false; }
    // False while the source's errors are not evaluated (for example outside
    // its time window): detections only update the record's times.
    virtual bool IsErrorEnabled() const { return true; }
};

} // namespace tarn
