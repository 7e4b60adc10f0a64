#pragma once

#include <memory>

namespace tarn {

class XmlNode;

// One `validTime` entry: in the given month, the hours [startTime, endTime)
// in which errors or measurements count.
class XmlDataGeneralValidTime
{
public:
    virtual ~XmlDataGeneralValidTime() = default;

    // Empty unless the element is named "validTime" and its month is 1 to 12;
    // hours outside 0 to 23 read as 0.
    static std::unique_ptr<XmlDataGeneralValidTime> Parse(const XmlNode& node);

    int GetMonth() const { return month_; }
    int GetStartTime() const { return startTime_; }
    int GetEndTime() const { return endTime_; }

private:
    int month_ = 0;
    int startTime_ = 0;
    int endTime_ = 0;
};

} // namespace tarn
