/*
 * Keeps one backward-flow state for the process in step with the stored trip history and the
 * cloud. A detection writes a row, asks for a send and then, if its priority allows, moves the
 * state and tells the self-consumption control and the listener; a recovery moves the state first,
 * then the history and the cloud. Both hold mutex_ from start to end, and
 * ChangeBackwardFlowStateLocked and NextErrorDate rely on their caller holding it.
 */
#include "rs485/tarnwick_logger_state_manager.h"

#include "acquisition/backward_flow_state_provider.h"
#include "acquisition/self_consumption_control.h"
#include "app/runtime/singleton.h"
#include "cloud/or_history_send_manager.h"
#include "common/time_stamp.h"
#include "database/or_history_database.h"
#include "log/logger_log.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace tarn {

namespace {

// Guards listenerFunction alone, so a listener can be installed while a detection holds mutex_.
std::mutex listenerMutex;
TarnwickLoggerStateManager::BackwardFlowChangeListener listenerFunction;

std::string Bracketed(int value)
{
    return "[" + std::to_string(value) + "]";
}

} // namespace

const std::string TarnwickLoggerStateManager::kTag = "TarnwickLoggerStateManager";

TarnwickLoggerStateManager* TarnwickLoggerStateManager::GetInstance()
{
    return SingletonHolder<TarnwickLoggerStateManager>::Get();
}

TarnwickLoggerStateManager::TarnwickLoggerStateManager()
{
    RestoreFromBackwardFlowHistory();
}

TarnwickLoggerStateManager::~TarnwickLoggerStateManager() = default;

void TarnwickLoggerStateManager::SetBackwardFlowChangeListener(BackwardFlowChangeListener listener)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    listenerFunction = std::move(listener);
}

void TarnwickLoggerStateManager::InstallBackwardFlowStateProvider()
{
    BackwardFlowStateProvider::Install([] {
        const BackwardFlowStateTable& table = GetInstance()->GetBackwardFlowStateTable();
        BackwardFlowStateProvider::State state;
        state.state = table.GetCurrentState();
        state.outputControlAllowed = table.IsOutputControlAllowed();
        return state;
    });
}

int TarnwickLoggerStateManager::GetBackwardFlowState() const
{
    return table_.GetCurrentState();
}

std::int64_t TarnwickLoggerStateManager::NextErrorDate()
{
    // With lastErrorDate_ at 1000 and the clock at 1000, or set back to 990, the result is 1001:
    // the dates rise strictly whatever the clock does.
    lastErrorDate_ = std::max(TimeStamp::GetEpochTime(TimeStamp::Now()), lastErrorDate_ + 1);
    return lastErrorDate_;
}

void TarnwickLoggerStateManager::DetectBackwardFlow(int state)
{
    if (state == BackwardFlowStateTable::kStateNormal)
        return;
    if (!BackwardFlowStateTable::IsState(state)) {
        LoggerLog::Warn(kTag, "DetectBackwardFlow unknown state " + Bracketed(state));
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);

    // The row is stored before the priority check, so a trip that does not change the state is in
    // the history too. It must be stored before the send below is asked for, which works from the
    // history.
    auto row = std::make_shared<OvgrRprHistoryData>();
    row->error_date = static_cast<decltype(row->error_date)>(NextErrorDate());
    row->error_type = state;
    row->recover_date = 0;
    row->sent = false;
    LoggerLog::Debug(kTag, "Input Contact Detect DB insert state:" + std::to_string(state));
    ORHistoryDatabase::GetInstance()->InsertOvgrRprHistory({row});

    LoggerLog::Debug(kTag, "Input Contact Detect Cloud send state:" + std::to_string(state));
    ORHistorySendManager::GetInstance()->SendOvgrRprHistoryToCloud(true);

    const int current = table_.GetCurrentState();
    // The smaller number is the higher priority: a current priority of 1 against a new 2 returns
    // here. Equal priorities go on, so a repeated trip of one kind leaves the state alone but
    // still runs the reboot check and the listener.
    if (table_.GetPriority(current) < table_.GetPriority(state)) {
        LoggerLog::Debug(kTag, "Priority is low " + Bracketed(current) + " vs " + Bracketed(state));
        return;
    }
    LoggerLog::Info(kTag, "DetectBackwardFlow " + Bracketed(state) + " was detected.");
    ChangeBackwardFlowStateLocked(state);
    SelfConsumptionControl::GetInstance()->CheckAutoReboot();
    // The listener runs with mutex_ held. It must not detect, recover or change the state on this
    // thread, because the mutex is not recursive.
    NotifyBackwardFlowChange();
}

void TarnwickLoggerStateManager::RecoverInputContact()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (table_.GetCurrentState() == BackwardFlowStateTable::kStateNormal)
        return;
    ChangeBackwardFlowStateLocked(BackwardFlowStateTable::kStateNormal);
    LoggerLog::Debug(kTag, "Input Contact Recover DB insert");
    // The sent flag goes back to false along with the recovery date, so that the send below
    // delivers the closed trip.
    ORHistoryDatabase::GetInstance()->UpdateRecoverDateAndSentFlag(TimeStamp::Now(), false);
    LoggerLog::Debug(kTag, "Input Contact Recover Cloud send");
    ORHistorySendManager::GetInstance()->SendOvgrRprHistoryToCloud(true);
}

void TarnwickLoggerStateManager::ChangeBackwardFlowState(int state)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ChangeBackwardFlowStateLocked(state);
}

void TarnwickLoggerStateManager::ChangeBackwardFlowStateLocked(int state)
{
    if (!BackwardFlowStateTable::IsState(state)) {
        LoggerLog::Warn(kTag, "ChangeBackwardFlowState unknown state " + Bracketed(state));
        return;
    }
    const int old = table_.GetCurrentState();
    if (state == old)
        return;
    LoggerLog::Info(kTag, "Backward Flow State changed " + Bracketed(old) + " -> " + Bracketed(state));
    table_.SetCurrentState(state);
}

void TarnwickLoggerStateManager::RestoreFromBackwardFlowHistory()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<OvgrRprHistoryData>> rows;
    ORHistoryDatabase::GetInstance()->SelectOvgrRprHistoryNonSetRecoverDate(rows);
    int best = BackwardFlowStateTable::kStateNormal;
    for (const auto& row : rows) {
        if (!row)
            continue;
        // Carries the newest open trip's date over a restart, so NextErrorDate continues after it.
        lastErrorDate_ = std::max<std::int64_t>(lastErrorDate_, row->error_date);
        // The comparison is strict: among rows of equal priority the first one read decides.
        if (table_.GetPriority(row->error_type) < table_.GetPriority(best)) {
            LoggerLog::Debug(kTag, "RestoreFromBackwardFlowHistory change state:" + std::to_string(best) +
                                       " <- dbState:" + std::to_string(row->error_type));
            best = row->error_type;
        }
    }
    table_.SetCurrentState(best);
    LoggerLog::Info(kTag, "Restore Backward flow state " + Bracketed(best));
}

void TarnwickLoggerStateManager::NotifyBackwardFlowChange()
{
    BackwardFlowChangeListener listener;
    {
        std::lock_guard<std::mutex> lock(listenerMutex);
        // Copied under the lock and called after it, so a listener may install another one without
        // blocking on listenerMutex.
        listener = listenerFunction;
    }
    if (listener)
        listener();
}

} // namespace tarn
