#include "acquisition/summary_data.h"

#include "acquisition/summary_manager.h"
#include "common/unit_utility.h"
#include "config/system_setting_xml_manager.h"
#include "common/steady_wall_clock.h"
#include "database/summary_database.h"
#include "log/logger_log.h"

#include <Poco/NumberFormatter.h>

#include <cctype>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <utility>

namespace tarn {

const std::string SummaryData::kTag = "SummaryData";

namespace {

constexpr std::int64_t kMicrosPerMilli = 1000;
constexpr std::int64_t kOffsetSlackMicros = 1000000;

std::string Fixed(double value)
{
    return Poco::NumberFormatter::format(value, 6);
}

// A register reading as the device gave it: whole numbers without decimals.
std::string Reading(double value)
{
    if (std::fabs(value) < 1e15 && value == std::floor(value))
        return Poco::NumberFormatter::format(static_cast<Poco::Int64>(value));
    return Fixed(value);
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
        pendingBoundaries_ = std::make_unique<std::deque<PendingBoundary>>();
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

std::int64_t SummaryData::PositionOf(const TimeStamp& time)
{
    // The offset between the clocks moves by the time between the two
    // readings and by a time server's slewing: a move below a second is
    // taken for none, so samples and boundaries keep their exact distances.
    static std::atomic<std::int64_t> offset{0};
    static std::atomic<bool> known{false};
    const SteadyWallClock::Reading now = SteadyWallClock::Now();
    const std::int64_t reading = now.monotonicMicros - now.wall.GetTimestamp().epochMicroseconds();
    std::int64_t used = offset.load();
    if (!known.load() || std::llabs(reading - used) >= kOffsetSlackMicros) {
        used = reading;
        offset.store(reading);
        known.store(true);
    }
    return time.GetTimestamp().epochMicroseconds() + used;
}

bool SummaryData::HasWritten(const TimeStamp& label)
{
    LoadStoredLabels(label);
    const std::int64_t at = label.GetTimestamp().epochMicroseconds();
    // The first span that begins after the label; the one before may hold it.
    auto after = std::upper_bound(writtenLabels_.begin(), writtenLabels_.end(), at,
                                  [](std::int64_t time, const std::pair<std::int64_t, std::int64_t>& span) {
                                      return time < span.first;
                                  });
    return after != writtenLabels_.begin() && at <= std::prev(after)->second;
}

void SummaryData::MarkWritten(const TimeStamp& label)
{
    const std::int64_t at = label.GetTimestamp().epochMicroseconds();
    if (HasWritten(label))
        return;
    // Spans stay in order, and boundaries a period apart share one.
    const std::int64_t period =
        std::max<std::int64_t>(static_cast<std::int64_t>(periodLength_), 60000) * kMicrosPerMilli;
    auto after = std::upper_bound(writtenLabels_.begin(), writtenLabels_.end(), at,
                                  [](std::int64_t time, const std::pair<std::int64_t, std::int64_t>& span) {
                                      return time < span.first;
                                  });
    if (after != writtenLabels_.begin() && at - std::prev(after)->second <= period) {
        auto before = std::prev(after);
        before->second = at;
        if (after != writtenLabels_.end() && after->first - at <= period) {
            before->second = after->second;
            writtenLabels_.erase(after);
        }
        return;
    }
    if (after != writtenLabels_.end() && after->first - at <= period) {
        after->first = at;
        return;
    }
    writtenLabels_.insert(after, std::make_pair(at, at));
}

std::string SummaryData::Describe() const
{
    return "[" + deviceKey_ + "][" + branchNumber_ + "][" + itemCode_ + "]";
}

void SummaryData::Add(const TimeStampPtr& time, double rawValue, int registerBits)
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
        // Every reading is looked at: a fall between two boundaries would
        // otherwise hide in the rise after it.
        const double counted = Unfold(rawValue, registerBits);
        if (!lastSample_ && time)
            lastSample_.reset(new SummarySample{time, counted, PositionOf(*time)});
        Integrate(time, counted);
        break;
    }
    default:
        break;
    }
    ++count_;
}

double SummaryData::Unfold(double rawValue, int registerBits)
{
    if (haveReading_ && rawValue < lastReading_) {
        const double range = registerBits > 0 && registerBits < 64 ? std::ldexp(1.0, registerBits) : 0.0;
        const double eighth = range / 8;
        if (range > 0 && lastReading_ >= range - eighth && rawValue < eighth) {
            unfoldOffset_ += range;
            LoggerLog::Debug(kTag, "Counter wrapped. " + Describe() + " [" + Reading(lastReading_) + "] to [" +
                                       Reading(rawValue) + "]");
        } else {
            // What the device counted between the two readings is not known.
            unfoldOffset_ += lastReading_ - rawValue;
            const std::string line = "Counter went down, counted again from the new reading. " + Describe() + " [" +
                                     Reading(lastReading_) + "] to [" + Reading(rawValue) + "]";
            if (!fallWarned_)
                LoggerLog::Warn(kTag, line);
            else
                LoggerLog::Debug(kTag, line);
            fallWarned_ = true;
        }
    }
    haveReading_ = true;
    lastReading_ = rawValue;
    return rawValue + unfoldOffset_;
}

void SummaryData::LoadStoredLabels(const TimeStamp& label)
{
    // A UTC day at a time, once each: the store holds the rows of a day in
    // one file.
    const std::int64_t dayMicros = 24LL * 60 * 60 * 1000000;
    const std::int64_t at = label.GetTimestamp().epochMicroseconds();
    const std::int64_t day = at / dayMicros - (at % dayMicros < 0 ? 1 : 0);
    if (!loadedDays_.insert(day).second)
        return;
    const TimeStamp from(Poco::Timestamp(day * dayMicros));
    const TimeStamp to(Poco::Timestamp((day + 1) * dayMicros - 1));
    SummaryRecordElementList rows;
    SummaryDatabase::GetInstance()->SelectSummaryDataFromDateAndCommonId(from, to,
                                                                          deviceKey_ + branchNumber_ + itemCode_, rows);
    for (const SummaryRecordElementPtr& row : rows) {
        if (row && row->GetTime() && row->GetFs() != 0)
            MarkWritten(*row->GetTime());
    }
}

void SummaryData::Finish(const TimeStampPtr& boundary, const TimeStampList& missed, const TimeStampPtr& placedAt,
                         bool held)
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
        const std::int64_t position = PositionOf(placedAt ? *placedAt : *boundary);
        for (const TimeStampPtr& earlier : missed) {
            // Missed boundaries are ones the monotonic clock passed too.
            if (earlier && *boundary - *earlier > 0)
                QueueBoundary(earlier, position - (*boundary - *earlier));
        }
        QueueBoundary(boundary, position, held);
        return;
    }
    default:
        break;
    }
    WriteToDatabase(boundary, fs, UnitUtility::ScaleUp(fs, result));
}

void SummaryData::QueueBoundary(const TimeStampPtr& boundary, std::int64_t position, bool held)
{
    // Boundaries follow each other on the monotonic clock as the ticks did,
    // whatever their labels say.
    position = std::max(position, lastBoundaryPosition_);
    lastBoundaryPosition_ = position;
    pendingBoundaries_->push_back({boundary, position, held});
    bool dropped = false;
    while (position - pendingBoundaries_->front().position >= kMaxPendingSpanMicros) {
        pendingBoundaries_->pop_front();
        dropped = true;
    }
    if (dropped && !pendingOverflowWarned_) {
        pendingOverflowWarned_ = true;
        LoggerLog::Warn(kTag, "No value for a day, the oldest boundaries keep their placeholder. " + Describe());
    }
    // A row of the label is stored already: a placeholder would replace it.
    if (!HasWritten(*boundary))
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
    const std::int64_t position = PositionOf(*time);
    const double valueDifference = rawValue - last.value;
    const std::int64_t timeDifference = (position - last.position) / kMicrosPerMilli;
    if (timeDifference <= 0) {
        // No rate from a sample that is not later than the last one: the
        // boundaries wait for the next sample.
        if (timeDifference == 0)
            LoggerLog::Debug(kTag, "timeDifference is 0");
        return;
    }
    // A boundary after the sample stays pending until a sample at or after it
    // arrives: the increase is not spread beyond the samples that bound it.
    if (pendingBoundaries_->front().position > position)
        return;
    const double rate = valueDifference / (static_cast<double>(position - last.position) / kMicrosPerMilli);

    // Each boundary takes the rise from the one before it (the first from
    // the last sample, also more than a period: ticks held while a clock set
    // back caught up): the rows add up to the rise whatever the spacing.
    std::int64_t from = last.position;
    std::size_t processed = 0;
    for (const PendingBoundary& boundary : *pendingBoundaries_) {
        if (!boundary.label || boundary.position > position)
            break;
        ++processed;
        // A boundary before the last sample gets no row; its placeholder stays.
        if (boundary.position < last.position)
            continue;
        const std::int64_t to = std::max(boundary.position, from);
        const double increase = static_cast<double>(to - from) / kMicrosPerMilli * rate + restOfLastSummary_;
        restOfLastSummary_ = 0.0;
        from = to;
        WriteIncrease(boundary, increase);
    }
    if (processed > 0) {
        // Counted from the last sample when the boundary lies before it: the
        // counter's increase before its first sample is not known.
        restOfLastSummary_ += static_cast<double>(position - from) / kMicrosPerMilli * rate;
        LoggerLog::Debug(kTag, "DIFF rest_of_last_summary_ [" + Fixed(restOfLastSummary_) + "]");
    }
    LoggerLog::Debug(kTag, "DIFF -----------------------------------------------");
    lastSample_.reset(new SummarySample{time, rawValue, position});
    pendingBoundaries_->erase(pendingBoundaries_->begin(),
                              pendingBoundaries_->begin() + static_cast<std::ptrdiff_t>(processed));
    pendingOverflowWarned_ = false;
}

void SummaryData::WriteIncrease(const PendingBoundary& boundary, double increase)
{
    const bool grows = (boundary.held || lastWrittenHeld_) && lastWritten_ && *boundary.label - *lastWritten_ == 0;
    if (!grows && HasWritten(*boundary.label)) {
        // The store holds a row of the label already: the share goes to the
        // period after the newest row, which grows like a hold's, so it is
        // stored now and never replaces a row.
        AddToOverflow(increase);
        return;
    }
    if (grows) {
        // The row of the period after a hold grows until the wall clock has
        // passed its end.
        lastWrittenIncrease_ += increase;
    } else {
        MarkWritten(*boundary.label);
        lastWritten_ = boundary.label;
        lastWrittenIncrease_ = increase;
        lastWrittenHeld_ = boundary.held;
    }
    WriteToDatabase(lastWritten_, 3, UnitUtility::ScaleDown(scale_, lastWrittenIncrease_) * 1000.0);
}

void SummaryData::AddToOverflow(double increase)
{
    if (!(lastWritten_ && lastWrittenHeld_ && !writtenLabels_.empty() &&
          lastWritten_->GetTimestamp().epochMicroseconds() == writtenLabels_.back().second)) {
        const std::int64_t period = std::max<std::int64_t>(static_cast<std::int64_t>(periodLength_), 60000) *
                                    kMicrosPerMilli;
        std::int64_t at = writtenLabels_.empty() ? 0 : writtenLabels_.back().second + period;
        TimeStampPtr label = std::make_shared<TimeStamp>(Poco::Timestamp(at));
        // Its day may hold rows the item has not looked at yet.
        for (int tries = 0; HasWritten(*label) && tries < 600; ++tries) {
            at = writtenLabels_.back().second + period;
            label = std::make_shared<TimeStamp>(Poco::Timestamp(at));
        }
        MarkWritten(*label);
        lastWritten_ = label;
        lastWrittenIncrease_ = 0.0;
        lastWrittenHeld_ = true;
    }
    lastWrittenIncrease_ += increase;
    WriteToDatabase(lastWritten_, 3, UnitUtility::ScaleDown(scale_, lastWrittenIncrease_) * 1000.0);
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
