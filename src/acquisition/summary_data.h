#pragma once

#include "acquisition/measurement_value.h"
#include "acquisition/summary_sample.h"
#include "common/time_stamp.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarn {

// The summary of one item (item code and branch) of one device during a
// period. The third digit of the item code picks the summary type:
//   1 average, times 1000 (fs 3); 2 nothing (0, fs 0); 3 and 5 the last
//   value, times 10^scale (fs = scale); 4 the increase of a counter,
//   interpolated at each period boundary, times 1000 (fs 3).
// Any other code behaves like type 2. Every value also refreshes the
// item's latest value in the measurement catalogue.
//
// Add runs on a device worker under its SummaryDevice's lock. Finish runs on
// the summary thread; items of every type but 4 are closed only after they
// left the device's live map, while a type-4 item lives on and is shared by
// both threads: its samples and pending boundaries sit behind its own lock
// (taken after the device's, before the store's).
//
// A counter's rows are labelled by the wall clock, but its samples and
// boundaries are placed on the monotonic clock: a wall clock set back or
// ahead neither reorders them nor stretches the time between them, so the
// first sample after a step closes the boundaries pending before it. A
// boundary the item has already written a row for (the wall clock came past
// it again) gets no second row: its share of the increase goes to the next
// boundary, so the rows of a run add up to the counter's rise. The labels
// written are what the store holds (read a day at a time, when a label of
// that day is first looked at) and what the item wrote since; a boundary labelled as the
// last row written adds its share to that row.
class SummaryData
{
public:
    static const std::string kTag; // "SummaryData"

    static constexpr int kTypeNone = 0;
    static constexpr int kTypeAverage = 1;
    static constexpr int kTypeNoValue = 2;
    static constexpr int kTypeLastValue = 3;
    static constexpr int kTypeCounter = 4;
    static constexpr int kTypeLastValue5 = 5;

    // A counter item keeps pending boundaries of at most this span.
    static constexpr std::int64_t kMaxPendingSpanMicros = 24LL * 60 * 60 * 1000000;

    SummaryData(std::string deviceKey, std::string branchNumber, std::string itemCode, int scale, std::string unit,
                std::shared_ptr<MeasurementValue> measurementValue, int deviceId);
    virtual ~SummaryData();

    SummaryData(const SummaryData&) = delete;
    SummaryData& operator=(const SummaryData&) = delete;

    // The summary type of an item code (kTypeNone when it has none).
    static int TypeOf(const std::string& itemCode);

    // Adds one raw value read at time. A value that is not a finite number
    // (or not once scaled) is ignored with a Warn line. registerBits is the
    // width of the unsigned register the value came from, 0 when unknown.
    //
    // A counter's rows count its rises only: a fall from the top eighth of
    // its register to the bottom one is a wrap (the rise is the way round);
    // any other fall starts a new count at the new reading (a meter replaced
    // or reset), with one Warn line for the item.
    void Add(const TimeStampPtr& time, double rawValue, int registerBits = 0);
    // Closes the period that ends at boundary and hands its row to the
    // store. A counter item instead queues the boundaries missed before it
    // and the boundary itself, each with a placeholder row (0, fs 0), to be
    // interpolated when its next value comes.
    //
    //
    // placedAt, when given, is the wall time the boundary lies at, its label
    // being another: the first tick after a clock step closes the period at
    // the tick. held: a tick held while the wall clock is behind the last
    // summary gives the counter the label of the period after it, so what
    // the counter counts while held is stored as it goes, in that row.
    void Finish(const TimeStampPtr& boundary, const TimeStampList& missed = TimeStampList(),
                const TimeStampPtr& placedAt = TimeStampPtr(), bool held = false);
    // True for every type but the counter, whose state spans periods.
    bool IsResetEachPeriod() const;

    int GetType() const { return type_; }
    const std::string& GetItemCode() const { return itemCode_; }
    const std::string& GetBranchNumber() const { return branchNumber_; }

protected:
    // The counter interpolation; the caller holds mutex_.
    void Integrate(const TimeStampPtr& time, double rawValue);
    // Hands one row to the measurement store; a value that is not finite is
    // dropped with a Warn line.
    virtual void WriteToDatabase(const TimeStampPtr& time, int fs, double value);

private:
    // A counter boundary waiting for a sample at or after it.
    struct PendingBoundary
    {
        TimeStampPtr label;
        std::int64_t position; // on the monotonic clock, microseconds
        bool held;             // a held tick's: its row grows with the hold
    };
    // Where a time of the wall clock lies on the monotonic clock, as both
    // read now.
    static std::int64_t PositionOf(const TimeStamp& time);
    // Queues a counter boundary with its placeholder row; mutex_ held.
    void QueueBoundary(const TimeStampPtr& boundary, std::int64_t position, bool held = false);
    // The reading on a scale that never falls: what the counter counted
    // since its first reading, plus that reading; mutex_ held.
    double Unfold(double rawValue, int registerBits);
    // Hands the increase of a boundary to its row; mutex_ held.
    void WriteIncrease(const PendingBoundary& boundary, double increase);
    // Adds it to the row of the period after the newest row of the item;
    // mutex_ held.
    void AddToOverflow(double increase);
    // Whether the counter wrote a row for the label; mutex_ held.
    bool HasWritten(const TimeStamp& label);
    void MarkWritten(const TimeStamp& label);
    // The labels of the item's rows the store holds on label's UTC day, the
    // first time a label of that day is looked at; mutex_ held.
    void LoadStoredLabels(const TimeStamp& label);
    std::string Describe() const;

    std::mutex mutex_;
    const std::string deviceKey_;
    const std::string branchNumber_;
    const std::string itemCode_;
    double accumulator_ = 0.0;
    const int scale_;
    const std::string unit_;
    const std::shared_ptr<MeasurementValue> measurementValue_;
    const int deviceId_;
    int count_ = 0;
    const int type_;
    bool closed_ = false;
    double periodLength_ = 0.0;
    std::unique_ptr<SummarySample> lastSample_;
    // Counter items only.
    std::unique_ptr<std::deque<PendingBoundary>> pendingBoundaries_;
    double restOfLastSummary_ = 0.0;
    bool pendingOverflowWarned_ = false;
    bool haveReading_ = false;
    double lastReading_ = 0.0;
    double unfoldOffset_ = 0.0;
    bool fallWarned_ = false;
    std::set<std::int64_t> loadedDays_;
    // The last row the counter wrote, and its increase in raw units.
    TimeStampPtr lastWritten_;
    double lastWrittenIncrease_ = 0.0;
    bool lastWrittenHeld_ = false;
    std::int64_t lastBoundaryPosition_ = std::numeric_limits<std::int64_t>::min();
    // The labels the counter or the store wrote rows for, as spans of
    // consecutive boundaries (epoch microseconds, first and last), in order:
    // a new span begins only where the wall clock stepped.
    std::vector<std::pair<std::int64_t, std::int64_t>> writtenLabels_;
};

} // namespace tarn
