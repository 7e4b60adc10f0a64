#include "acquisition/summary_data.h"

#include "acquisition/summary_manager.h"
#include "common/unit_utility.h"
#include "config/system_setting_xml_manager.h"
#include "database/summary_database.h"
#include "log/logger_log.h"

#include <Poco/NumberFormatter.h>

#include <cctype>
#include <cmath>
#include <utility>

namespace tarn {

const std::string SummaryData::kTag = "SummaryData";

namespace {

constexpr std::int64_t kMicrosPerMilli = 1000;

std::string Fixed(double value)
{
    return Poco::NumberFormatter::format(value, 6);
}

} // namespace

SummaryData::SummaryData(std::string deviceKey, std::string branchNumber, std::string itemCode, int scale,
                         std::string unit, std::shared_ptr<MeasurementValue> measurementValue, int deviceId)
    : deviceKey_(std::move(deviceKey)),
      branchNumber_(std::move(branchNumber)),
      itemCode_(std::move(itemCode)),
      scale_(scale),
      unit_(std::move(unit)),
      measurementValue_(std::move(measurementValue)),
      deviceId_(deviceId),
      type_(TypeOf(itemCode_))
{
    if (type_ == kTypeCounter)
        pendingBoundaries_ = std::make_unique<std::deque<TimeStampPtr>>();
}

SummaryData::~SummaryData() = default;

int SummaryData::TypeOf(const std::string& itemCode)
{
    if (itemCode.size() < 3 || !std::isdigit(static_cast<unsigned char>(itemCode[2])))
        return kTypeNone;
    const int digit = itemCode[2] - '0';
    return digit >= kTypeAverage && digit <= kTypeLastValue5 ? digit : kTypeNone;
}

bool SummaryData::IsResetEachPeriod() const
{
    return type_ != kTypeCounter;
}

void SummaryData::StartAgain()
{
    if (type_ != kTypeCounter)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    lastSample_.reset();
    pendingBoundaries_->clear();
    restOfLastSummary_ = 0.0;
    pendingOverflowWarned_ = false;
}

std::string SummaryData::Describe() const
{
    return "[" + deviceKey_ + "][" + branchNumber_ + "][" + itemCode_ + "]";
}

void SummaryData::Add(const TimeStampPtr& time, double rawValue)
{
    const double value = UnitUtility::ScaleDown(scale_, rawValue);
    if (!std::isfinite(rawValue) || !std::isfinite(value)) {
        LoggerLog::Warn(kTag, "Value ignored, not a finite number. " + Describe() + " [" + Fixed(rawValue) + "]");
        return;
    }
    if (measurementValue_)
        measurementValue_->SetValue(time, value);
    switch (type_) {
    case kTypeAverage:
        accumulator_ += value;
        break;
    case kTypeLastValue:
    case kTypeLastValue5:
        accumulator_ = value;
        break;
    case kTypeCounter: {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!lastSample_ && time)
            lastSample_.reset(new SummarySample{time, rawValue});
        Integrate(time, rawValue);
        break;
    }
    default:
        break;
    }
    ++count_;
}

void SummaryData::Finish(const TimeStampPtr& boundary, const TimeStampList& missed)
{
    if (closed_ || !boundary)
        return;
    int fs = 0;
    double result = 0.0;
    switch (type_) {
    case kTypeAverage:
        closed_ = true;
        if (count_ != 0)
            result = UnitUtility::ConvertUnit(unit_, accumulator_) / count_;
        fs = 3;
        break;
    case kTypeLastValue:
    case kTypeLastValue5:
        closed_ = true;
        result = UnitUtility::ConvertUnit(unit_, accumulator_);
        fs = scale_;
        break;
    case kTypeCounter: {
        // The placeholders go to the store in the same locked step that
        // queues their boundaries, so none can land after, and overwrite,
        // the row the interpolation writes for it.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const TimeStampPtr& earlier : missed) {
            if (earlier && *boundary - *earlier > 0)
                QueueBoundary(earlier);
        }
        QueueBoundary(boundary);
        return;
    }
    default:
        break;
    }
    WriteToDatabase(boundary, fs, UnitUtility::ScaleUp(fs, result));
}

void SummaryData::QueueBoundary(const TimeStampPtr& boundary)
{
    pendingBoundaries_->push_back(boundary);
    bool dropped = false;
    while (*boundary - *pendingBoundaries_->front() >= kMaxPendingSpanMicros) {
        pendingBoundaries_->pop_front();
        dropped = true;
    }
    if (dropped && !pendingOverflowWarned_) {
        pendingOverflowWarned_ = true;
        LoggerLog::Warn(kTag, "No value for a day, the oldest boundaries keep their placeholder. " + Describe());
    }
    WriteToDatabase(boundary, 0, 0.0);
}

void SummaryData::Integrate(const TimeStampPtr& time, double rawValue)
{
    if (!time || !pendingBoundaries_ || !lastSample_)
        return;
    // Between two boundaries only the first value after a boundary counts.
    if (pendingBoundaries_->empty())
        return;
    periodLength_ = 60000.0 * SummaryManager::GetInstance()->GetPeriod();
    const SummarySample last = *lastSample_;
    const double valueDifference = rawValue - last.value;
    const std::int64_t timeDifference = (*time - *last.time) / kMicrosPerMilli;
    if (timeDifference <= 0) {
        // No rate from a sample that is not later than the last one: the
        // boundaries wait for the next sample.
        if (timeDifference == 0)
            LoggerLog::Debug(kTag, "timeDifference is 0");
        return;
    }
    // A boundary after the sample stays pending until a sample at or after it
    // arrives: a clock set back just after a boundary would otherwise spread
    // the increase over the gap between the samples, giving a row of a huge
    // increase and the next one a negative rest.
    if (pendingBoundaries_->front() && *pendingBoundaries_->front() - *time > 0)
        return;
    const double rate = valueDifference / static_cast<double>(timeDifference);

    std::int64_t consumed = 0;
    TimeStampPtr lastBoundary;
    std::size_t processed = 0;
    for (const TimeStampPtr& boundary : *pendingBoundaries_) {
        if (!boundary || *boundary - *time > 0)
            break;
        ++processed;
        lastBoundary = boundary;
        std::int64_t difference = (*boundary - *last.time) / kMicrosPerMilli;
        // A boundary before the last sample gets no row; its placeholder stays.
        if (difference < 0)
            continue;
        double part = 0.0;
        if (static_cast<double>(difference) > periodLength_) {
            part = periodLength_;
        } else {
            difference -= consumed;
            part = static_cast<double>(difference);
        }
        double increase = part * rate;
        if (restOfLastSummary_ != 0.0) {
            increase += restOfLastSummary_;
            restOfLastSummary_ = 0.0;
        }
        increase = UnitUtility::ScaleDown(scale_, increase) * 1000.0;
        WriteToDatabase(boundary, 3, increase);
        consumed += difference;
    }
    if (lastBoundary) {
        // Counted from the last sample when the boundary lies before it: the
        // counter's increase before its first sample is not known.
        const TimeStamp& restStart = *lastBoundary - *last.time > 0 ? *lastBoundary : *last.time;
        restOfLastSummary_ = static_cast<double>((*time - restStart) / kMicrosPerMilli) * rate;
        LoggerLog::Debug(kTag, "DIFF rest_of_last_summary_ [" + Fixed(restOfLastSummary_) + "]");
    }
    LoggerLog::Debug(kTag, "DIFF -----------------------------------------------");
    lastSample_.reset(new SummarySample{time, rawValue});
    pendingBoundaries_->erase(pendingBoundaries_->begin(),
                              pendingBoundaries_->begin() + static_cast<std::ptrdiff_t>(processed));
    pendingOverflowWarned_ = false;
}

void SummaryData::WriteToDatabase(const TimeStampPtr& time, int fs, double value)
{
    if (!std::isfinite(value)) {
        LoggerLog::Warn(kTag, "Row dropped, not a finite number. " + Describe() + " [" + time->ToDateTimeString() +
                                  "]");
        return;
    }
    const int code = SystemSettingXmlManager::GetInstance()->GetSummaryPeriodCode();
    if (LoggerLog::IsDebugEnabled()) {
        LoggerLog::Debug(kTag, "[" + deviceKey_ + "] [" + branchNumber_ + "][" + itemCode_ + "][" + Fixed(value) +
                                   "][" + std::to_string(code) + "][" + std::to_string(fs) + "][" +
                                   std::to_string(deviceId_) + "]");
    }
    SummaryDatabase::GetInstance()->AddCacheLogData(*time, deviceKey_, branchNumber_, itemCode_, code, fs, deviceId_,
                                                    value);
}

} // namespace tarn
