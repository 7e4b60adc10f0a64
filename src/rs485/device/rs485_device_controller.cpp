/*
 * Runs the request and reply exchange of one RS485 device over shared byte slots. BeginCycle
 * clears the marks of the previous cycle, IsAccessTarget lets the current state decline the
 * access, PutOutputStream has the state choose an operation and writes its frame, and ReceiveData
 * judges the reply against that same operation. The outcome goes to the error counters and to the
 * state object, which handles the response and prepares the next operation. Restart, recovery and
 * backward-flow requests are only flagged by their setters and acted on later within the exchange.
 */
#include "rs485/device/rs485_device_controller.h"

#include "acquisition/measurement_device.h"
#include "acquisition/self_consumption_control.h"
#include "acquisition/status_code_manager.h"
#include "acquisition/summary_device.h"
#include "acquisition/vaild_time_manager.h"
#include "common/byte_data_holder.h"
#include "common/device_connection_utility.h"
#include "common/steady_wall_clock.h"
#include "common/string_util.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_device_list.h"
#include "device/condition.h"
#include "device/definition_file_vocabulary.h"
#include "device/device_info.h"
#include "device/device_operation.h"
#include "device/response_condition.h"
#include "log/error_rate_log.h"
#include "log/logger_log.h"
#include "log/raw_data_log.h"
#include "rs485/device/communication_error_rate.h"
#include "rs485/device/current_operation.h"
#include "rs485/device/rs485_device_error.h"
#include "rs485/logging_info_device.h"
#include "rs485/operation_controller.h"
#include "rs485/rs485_device_set_port_params_utility.h"
#include "rs485/state/rs485_device_state.h"
#include "rs485/state/rs485_device_state_restart.h"
#include "rs485/state/rs485_device_state_send_recovery_command.h"

#include <Poco/Format.h>

#include <algorithm>
#include <utility>

namespace tarn {

const std::string RS485DeviceController::kTag = "RS485DeviceController";

namespace {

// Reply slot: signed 16-bit length (least significant byte first), status
// byte, frame.
constexpr std::size_t kReplyLengthOffset = 0;
constexpr std::size_t kReplyStatusOffset = 2;
constexpr std::size_t kReplyFrameOffset = 3;

int ReadReplyLength(const unsigned char* slot)
{
    // Bytes 0x2C 0x01 give 0x012C = 300. Going through 16 bits keeps the sign: 0xFF 0xFF becomes
    // -1, which CheckMiddlewareStatus rejects as a length error.
    const auto raw = static_cast<std::uint16_t>(slot[kReplyLengthOffset] | (slot[kReplyLengthOffset + 1] << 8));
    return static_cast<std::int16_t>(raw);
}

// The frame bytes of the slot that a length may show: never past the slot.
std::size_t ShownLength(long length)
{
    // A negative length becomes 0 and one above the limit becomes the limit, so logging and
    // analysis can use the result as a byte count even when the reported length is invalid.
    return static_cast<std::size_t>(std::clamp<long>(length, 0, RS485DeviceController::kMaxReplyFrameLength));
}

TimeStamp TimeOrNow(const TimeStampPtr& time)
{
    return time ? *time : TimeStamp();
}

} // namespace

// Builds what the definition offers and leaves the rest null, so a missing record or definition
// gives a controller that exists but has no operations. No state is chosen here; as long as state_
// is null, IsAccessTarget answers false and PutOutputStream writes no request.
RS485DeviceController::RS485DeviceController(int channelNumber, std::shared_ptr<LoggingInfoDevice> deviceRecord)
    : deviceRecord_(std::move(deviceRecord)), channelNumber_(channelNumber)
{
    if (deviceRecord_) {
        definition_ = deviceRecord_->GetDeviceOperation();
    }
    if (definition_) {
        operationController_ = definition_->CreateOperationController();
    }
    currentOperation_ = std::make_unique<CurrentOperation>();
    // The first sequence operation is fetched here, so the current operation is valid before the
    // first query. The O control counterpart below is only created and keeps its initial id of -1.
    if (operationController_) {
        currentOperation_->Set(operationController_->NextOperation(), false);
    }
    if (definition_) {
        oControlOperationController_ = definition_->CreateOControlOperationController();
    }
    if (oControlOperationController_) {
        oControlCurrentOperation_ = std::make_unique<CurrentOperation>();
    }
    summaryDevice_ = std::make_shared<SummaryDevice>(GetPhysicalId());
    deviceError_ = std::make_unique<RS485DeviceError>();
    // A definition can only have come from the record, so deviceRecord_ is not null inside this
    // branch.
    if (definition_) {
        measurementDevice_ = definition_->CreateMeasurementDevice(deviceRecord_->GetDeviceName(), GetPhysicalId());
    }
    errorRate_ = std::make_unique<CommunicationErrorRate>();
    errorRate_->Reset();
}

RS485DeviceController::~RS485DeviceController() = default;

// ---------------------------------------------------------------------------
// DeviceOperationInterface and ErrorInformationInterface

void RS485DeviceController::SetMeasurementData(const std::string& branchNumber, const std::string& measurementId,
                                               int scaleFactor, double value, const std::string& unit)
{
    SetMeasurementDataOfWidth(branchNumber, measurementId, scaleFactor, value, unit, 0);
}

// Passes one decoded value to the day's summary and to the self-consumption check, both stamped
// with replyTime_. BeginReply sets that time once per reply, so values decoded from the same reply
// share one timestamp.
void RS485DeviceController::SetMeasurementDataOfWidth(const std::string& branchNumber,
                                                      const std::string& measurementId, int scaleFactor, double value,
                                                      const std::string& unit, int registerBits)
{
    // The single-branch marker is replaced by "01" before the value goes anywhere, so the log, the
    // summary and the consumption check agree on the branch.
    const std::string branch = branchNumber == kDevSingleBranch ? "01" : branchNumber;
    const std::string physicalId = GetPhysicalId();
    if (LoggerLog::IsDebugEnabled()) {
        LoggerLog::Debug(kTag, "[" + physicalId + "] [" + branch + "][" + measurementId + "][" +
                                   Poco::format("%f", value) + "][" + Poco::format("%d", scaleFactor) + "][" + unit +
                                   "]");
    }
    const int deviceId = deviceRecord_ ? deviceRecord_->GetDeviceId() : 0;
    summaryDevice_->AddSummaryData(replyTime_, branch, measurementId, scaleFactor, unit, measurementDevice_, deviceId,
                                   value, registerBits);
    SelfConsumptionControl::GetInstance()->CheckPurchasePower(replyTime_, physicalId, branch, measurementId,
                                                              scaleFactor, deviceId, value);
}

bool RS485DeviceController::IsIgnoreMeasurement(int address) const
{
    return deviceRecord_ && deviceRecord_->IsIgnoredMeasurement(address);
}

int RS485DeviceController::GetOutputRate() const
{
    // The value is read once, so the test and the result use the same rate. -1 stands for no rate
    // and is reported as 100; 0 is a real rate and is returned as 0.
    const int rate = outputRate_;
    return rate == -1 ? 100 : rate;
}

void RS485DeviceController::ChangeOutputRateToDevice(int setValue, float rate)
{
    LoggerLog::Debug(kTag, "ChangeOutputRateToDevice [" + GetPhysicalId() + "] rate:" +
                               Poco::format("%f", static_cast<double>(rate)) + " set_rate" +
                               Poco::format("%d", setValue));
}

DeviceDefinitionInterface* RS485DeviceController::GetDeviceOperation() const
{
    return definition_.get();
}

int RS485DeviceController::GetModbusAddress() const
{
    return deviceRecord_ ? deviceRecord_->GetModbusAddress() : -1;
}

int RS485DeviceController::GetUnitId() const
{
    return deviceRecord_ ? deviceRecord_->GetUnitId() : 0;
}

int RS485DeviceController::GetChannelNumber() const
{
    return channelNumber_;
}

std::string RS485DeviceController::GetPhysicalId() const
{
    return deviceRecord_ ? deviceRecord_->GetPhysicalId() : std::string();
}

bool RS485DeviceController::IsErrorEnabled() const
{
    if (deviceRecord_ && deviceRecord_->IsErrorReportingEnabled()) {
        return VaildTimeManager::GetInstance()->IsErrorValidTime(TimeOrNow(replyTime_));
    }
    return true;
}

int RS485DeviceController::GetErrorWaitingTime() const
{
    return deviceRecord_ ? deviceRecord_->GetErrorWaitingTime() : 0;
}

bool RS485DeviceController::IsSetStatusCode() const
{
    return definition_ && definition_->HasStatusCode();
}

// ---------------------------------------------------------------------------
// The cycle

void RS485DeviceController::BeginCycle()
{
    // Both marks belong to one cycle. A leftover leftOut_ would suppress this cycle's request, and
    // a leftover requestWritten_ would let BeginReply accept a slot for which nothing was asked.
    leftOut_ = false;
    requestWritten_ = false;
    errorRate_->BeginCycle();
}

bool RS485DeviceController::IsAnswered() const
{
    return errorRate_->IsAnswered();
}

// Asks the state whether this device takes part now and remembers a refusal in leftOut_, which
// PutOutputStream then honours by writing no request. A device without a state counts as refused.
bool RS485DeviceController::IsAccessTarget()
{
    RS485DeviceState* state = state_;
    const bool accessed = state != nullptr && state->BeforeAccess(*this);
    leftOut_ = !accessed;
    return accessed;
}

// A zero first byte marks the slot as carrying no request. Clearing requestWritten_ with it makes
// BeginReply ignore whatever the slot later holds.
void RS485DeviceController::WriteNoRequest(unsigned char* slot)
{
    slot[0] = 0;
    requestWritten_ = false;
}

// Fills the slot with the device address followed by the request frame, or marks it as empty. The
// operation and requestWritten_ are recorded only after the frame has been copied, so a reply is
// judged only against a request that really went into the slot. Calling it again in the same cycle
// asks again as long as no good reply has been counted.
void RS485DeviceController::PutOutputStream(unsigned char* slot)
{
    if (slot == nullptr) {
        return;
    }
    // After a good reply the slot is only emptied. requestWritten_ may stay true, since BeginReply
    // also refuses a device that has answered.
    if (IsAnswered()) {
        slot[0] = 0;
        return;
    }
    if (leftOut_ || state_ == nullptr) {
        WriteNoRequest(slot);
        return;
    }
    // Reading and clearing in one step uses up the request exactly once. It happens before
    // MakeQuery, so the frame built below already comes from the restart state. A device left out
    // of this cycle returned earlier and keeps its request pending.
    if (restartRequested_.exchange(false)) {
        state_ = RS485DeviceStateRestart::GetInstance();
    }
    const std::shared_ptr<OperationInfo> query = state_->MakeQuery(*this);
    if (!query) {
        WriteNoRequest(slot);
        return;
    }
    const std::string physicalId = GetPhysicalId();
    const std::shared_ptr<ByteDataHolder> frame = query->BuildRequest(*this);
    if (!frame || frame->data == nullptr) {
        LoggerLog::Warn(kTag, "[" + physicalId + "] Could not create query data.");
        // Dropping the operation keeps a later reply from being matched with the one asked before.
        currentOperationInfo_.reset();
        WriteNoRequest(slot);
        return;
    }
    if (frame->size > kRequestAreaSize) {
        // The slot cannot hold it; asking with the frame left from an earlier
        // cycle would judge that reply against this operation.
        LoggerLog::Warn(kTag, "[" + physicalId + "] Query data too long for the request slot. [" +
                                  std::to_string(query->GetOperationId()) + "] length[" +
                                  std::to_string(frame->size) + "]");
        currentOperationInfo_.reset();
        WriteNoRequest(slot);
        return;
    }
    if (LoggerLog::IsDebugEnabled()) {
        LoggerLog::Debug(kTag, "[" + physicalId + "] PutOutputStream [" + std::to_string(query->GetOperationId()) +
                                   "][" + frame->ToHexString() + "]");
    }
    // The address takes the first byte, so the frame starts at offset 1 and may use up to
    // kRequestAreaSize bytes; the slot must therefore hold one byte more than that. For address 3
    // and an 8-byte frame, byte 0 is 3 and bytes 1 to 8 are the frame.
    slot[0] = static_cast<unsigned char>(GetAddress() & 0xFF);
    frame->CopyTo(slot + 1, kRequestAreaSize);
    RawDataLog::OutLog(physicalId, frame->data, frame->size);
    currentOperationInfo_ = query;
    requestWritten_ = true;
}

// Writes the frame of the definition's stop operation, without an address byte, into a buffer that
// must offer kRequestAreaSize bytes. On every early return *length keeps its old value, so the
// caller has to preset it to tell failure from success. The stop operation is not stored as the
// current one and requestWritten_ is not set, so this call does not prepare ReceiveData for a
// reply.
void RS485DeviceController::PutOutputStreamSC(unsigned char* buffer, int* length)
{
    if (buffer == nullptr || length == nullptr || !definition_) {
        return;
    }
    const std::shared_ptr<OperationInfo> stop = definition_->GetOperationInfoByMode(kDevModeStop);
    if (!stop) {
        return;
    }
    const std::string physicalId = GetPhysicalId();
    const std::shared_ptr<ByteDataHolder> frame = stop->BuildRequestSC(*this);
    if (!frame || frame->data == nullptr) {
        LoggerLog::Warn(kTag, "[" + physicalId + "] Could not stop create query data.");
        currentOperationInfo_.reset();
        return;
    }
    // A length past the buffer would make the caller register bytes it never got.
    if (!frame->CopyTo(buffer, kRequestAreaSize)) {
        LoggerLog::Warn(kTag, "[" + physicalId + "] Stop query data too long. length[" + std::to_string(frame->size) +
                                  "]");
        return;
    }
    if (LoggerLog::IsDebugEnabled()) {
        LoggerLog::Debug(kTag, "[" + physicalId + "] PutOutputStreamSC [" + std::to_string(stop->GetOperationId()) +
                                   "][" + frame->ToHexString() + "]");
    }
    RawDataLog::OutLog(physicalId, frame->data, frame->size);
    *length = static_cast<int>(frame->size);
}

// Reads state_ anew at each call. If one callback replaces the state, the next TellState reaches
// the new state; if the state has become null, the call is dropped. The local copy keeps the null
// test and the call on the same pointer.
template <typename Call>
void RS485DeviceController::TellState(Call call)
{
    RS485DeviceState* state = state_;
    if (state != nullptr) {
        call(*state);
    }
}

void RS485DeviceController::LogReceived(int status, int length, const unsigned char* frame,
                                        std::size_t shownLength) const
{
    if (LoggerLog::IsDebugEnabled()) {
        LoggerLog::Debug(kTag, "[" + GetPhysicalId() + "] ReceiveData status[" + std::to_string(status) + "] length[" +
                                   std::to_string(length) + "] [" + StringUtil::BytesToHex(frame, shownLength) + "]");
    }
}

// Gate shared by both receive paths. On false the caller must return at once, and nothing has been
// changed. On true the reply has its times, and the timeout mark of the previous reply is cleared.
bool RS485DeviceController::BeginReply(const TimeStampPtr& replyTime)
{
    // Nothing was asked of the device this cycle (or it has answered, or it
    // has no state any more): whatever the slot holds is not its reply.
    if (!currentOperationInfo_ || IsAnswered() || !requestWritten_ || state_ == nullptr) {
        return false;
    }
    timeoutAnswered_ = false;
    const SteadyWallClock::Reading now = SteadyWallClock::Now();
    // A time given by the caller wins, otherwise the wall clock reading is used. The tick comes
    // from the monotonic clock in either case, so intervals measured with it do not jump when the
    // wall clock is set.
    replyTime_ = replyTime ? replyTime : std::make_shared<TimeStamp>(now.wall);
    replyTick_ = now.monotonicMicros;
    return true;
}

void RS485DeviceController::ReceiveCutSlot(const TimeStampPtr& replyTime)
{
    if (!BeginReply(replyTime)) {
        return;
    }
    LoggerLog::Debug(kTag, "[" + GetPhysicalId() + "] Reply slot cut short by the daemon.");
    // No status or length can be read from a cut slot, so the exchange is failed with the
    // unreadable-reply status and goes through the same state and counter path as other failures.
    FailExchange(kUnreadableReplyStatus);
    RunPendingRequests();
}

// Takes a reply through three checks: whether a reply is expected at all, whether the status and
// length are acceptable, and whether the operation can make sense of the frame. Exactly one of
// FailExchange and HandleGoodReply then runs for an expected reply, so each adds one result to the
// error-rate counters.
void RS485DeviceController::ReceiveData(const unsigned char* slot, const TimeStampPtr& replyTime)
{
    // The slot is tested first, so a null slot leaves the reply time and the timeout mark as they
    // were.
    if (slot == nullptr || !BeginReply(replyTime)) {
        return;
    }
    const int length = ReadReplyLength(slot);
    const int status = slot[kReplyStatusOffset];
    const unsigned char* frame = slot + kReplyFrameOffset;
    const std::size_t shown = ShownLength(length);
    const std::string physicalId = GetPhysicalId();
    RawDataLog::InLog(physicalId, frame, shown);

    // More than a test: on a timeout this call may already have run the state's response handling.
    // True still means a failed exchange, which is counted below.
    if (CheckMiddlewareStatus(status, length)) {
        LogReceived(status, length, frame, shown);
        LoggerLog::Debug(kTag, "[" + physicalId + "] ResponseCondition Receive status error.");
        FailExchange(status);
        return;
    }

    // The local pointer keeps the operation alive during the analysis, even if
    // currentOperationInfo_ is reset or replaced meanwhile.
    const std::shared_ptr<OperationInfo> operation = currentOperationInfo_;
    const std::shared_ptr<ResponseCondition> result = operation->AnalyzeResponse(*this, frame, shown);
    if (!result) {
        LogReceived(status, length, frame, shown);
        LoggerLog::Debug(kTag, "AnalyzeResponse return nullptr. [" + physicalId + "] OperationId [" +
                                   std::to_string(operation->GetOperationId()) + "]");
    } else {
        // Only the part the analysis recognised as the frame is logged: with 20 bytes shown and a
        // frame length of 12, 12 bytes appear. The minimum stops a computed frame length from
        // reading beyond the received bytes.
        const std::size_t walked = std::min(result->GetFrameLength(), shown);
        LogReceived(status, static_cast<int>(walked), frame, walked);
        LoggerLog::Debug(kTag, "[" + physicalId + "] ResponseCondition " + result->ToString());
    }
    const int failure = FailedExchangeStatus(result.get());
    if (failure != 0) {
        FailExchange(failure);
    } else {
        HandleGoodReply(result);
    }
    RunPendingRequests();
}

// Sorts an analysis result into a failure status, or 0 for a good exchange. Content that cannot be
// parsed or is not the expected echo becomes a parse error, while a wrong length is treated like
// no readable reply. A new ExchangeFailure value without a case here would fall through to 0 and
// count as good.
int RS485DeviceController::FailedExchangeStatus(const ResponseCondition* result)
{
    // A reply that cannot be read is a failed exchange: left uncounted, a
    // device whose slot stays empty would freeze without an error.
    if (result == nullptr) {
        return kUnreadableReplyStatus;
    }
    switch (result->GetExchangeFailure()) {
    case ResponseCondition::ExchangeFailure::kUnparsable:
    case ResponseCondition::ExchangeFailure::kNotTheEcho:
        return kParseErrorStatus;
    case ResponseCondition::ExchangeFailure::kWrongLength:
        return kUnreadableReplyStatus;
    case ResponseCondition::ExchangeFailure::kNone:
        break;
    }
    return 0;
}

// The state is told before the error is counted. CountError leaves the answered flag false, so the
// device can still be asked again in the same cycle.
void RS485DeviceController::FailExchange(int status)
{
    TellState([this, status](RS485DeviceState& state) { state.OnCommunicationError(*this, status); });
    errorRate_->CountError();
}

// The order matters. The success is counted first, so IsAnswered is already true inside the state
// calls; the result is stored next, because the state gets only the controller and has to fetch
// the response from it; the next operation is prepared last, once the response has been handled.
void RS485DeviceController::HandleGoodReply(const std::shared_ptr<ResponseCondition>& result)
{
    errorRate_->CountSuccess();
    received_ = true;
    SetResponseCondition(result);
    TellState([this](RS485DeviceState& state) { state.OnReceiveSuccess(*this); });
    TellState([this](RS485DeviceState& state) { state.OnResponse(*this); });
    // The check comes after the state calls, so an operation error they record for this very reply
    // already holds the status code back.
    if (IsSetStatusCode() && !result->GetStatusCode().empty() && !deviceError_->HasOperationErrors()) {
        StatusCodeManager::GetInstance()->SetStatusCode(GetPhysicalId(), result->GetStatusCode(), replyTime_);
    }
    TellState([this](RS485DeviceState& state) { state.SetupNextOperation(*this); });
}

// Stores the result even when its matched condition names an operation that the definition lacks;
// that case only leads to a warning. An action id of -1 means that the condition asks for no
// follow-up.
void RS485DeviceController::SetResponseCondition(const std::shared_ptr<ResponseCondition>& result)
{
    responseCondition_ = result;
    const Condition* matched = result ? result->GetCondition() : nullptr;
    const int action = matched != nullptr ? matched->GetActionOperationId() : -1;
    if (action != -1 && definition_ && !definition_->GetOperationInfo(action)) {
        WarnMissingOperation(action);
    }
}

void RS485DeviceController::WarnMissingOperation(int operationId)
{
    // insert reports false for an id already in the set, so each missing operation is warned about
    // once per controller and not at every poll.
    if (!missingOperations_.insert(operationId).second) {
        return;
    }
    std::string name;
    // The name serves the log text only. It uses the first listed model and stays empty when there
    // is no device info.
    if (const DeviceInfo* info = definition_ ? definition_->GetDeviceInfo() : nullptr) {
        name = info->GetManufacturer();
        const auto& models = info->GetModels();
        if (!models.empty() && models.front()) {
            name += " " + models.front()->model + " " + models.front()->version;
        }
    }
    LoggerLog::Warn(kTag, "[" + GetPhysicalId() + "] Operation [" + std::to_string(operationId) +
                              "] is not in the definition [" + name + "]; the sequence goes on.");
}

void RS485DeviceController::RunPendingRequests()
{
    if (restartRequested_) {
        // Kept set: the next PutOutputStream clears it.
        state_ = RS485DeviceStateRestart::GetInstance();
    }
    // exchange reads and clears the flag in one step. With a separate test and reset, a request
    // arriving between the two would be lost.
    if (backwardFlowChanged_.exchange(false)) {
        OnBackwardFlowChanged();
    }
    // Comes last, so when a restart is pending as well, the recovery state is the one left in
    // state_ on return.
    if (recoveryRequested_.exchange(false)) {
        state_ = RS485DeviceStateSendRecoveryCommand::GetInstance();
    }
}

// Returns true when the exchange failed below the level of the frame's content. The status is
// judged before the length, so a timeout is handled as such whatever length the slot shows.
bool RS485DeviceController::CheckMiddlewareStatus(int status, int length)
{
    const std::string physicalId = GetPhysicalId();
    if (DeviceConnectionUtility::IsTimeOut(status)) {
        LoggerLog::Debug(kTag, "[" + physicalId + "] M/W timeout error.");
        const std::shared_ptr<OperationInfo> operation = currentOperationInfo_;
        // An operation may define what silence means. Its result is then stored and handled by the
        // state like a response, but OnReceiveSuccess is not called and no success is counted.
        const std::shared_ptr<ResponseCondition> result = operation ? operation->AnalyzeTimeout(*this) : nullptr;
        if (result) {
            SetResponseCondition(result);
            // Set before the state calls, so that they can tell this result from one that arrived
            // in a real frame.
            timeoutAnswered_ = true;
            TellState([this](RS485DeviceState& state) { state.OnResponse(*this); });
            TellState([this](RS485DeviceState& state) { state.SetupNextOperation(*this); });
        }
        return true;
    }
    if (DeviceConnectionUtility::IsParityError(status)) {
        LoggerLog::Debug(kTag, "[" + physicalId + "] M/W parity error.");
        return true;
    }
    if (DeviceConnectionUtility::IsFramingError(status)) {
        LoggerLog::Debug(kTag, "[" + physicalId + "] M/W framing error.");
        return true;
    }
    // Lengths from 0 to kMaxReplyFrameLength pass. A length of 0 is therefore no error here; it
    // reaches AnalyzeResponse as an empty frame, and the verdict is made there.
    if (length < 0 || length > kMaxReplyFrameLength) {
        LoggerLog::Debug(kTag, "[" + physicalId + "] M/W data length error.");
        return true;
    }
    return false;
}

void RS485DeviceController::SetPortParams(unsigned char* slot)
{
    if (slot != nullptr && deviceRecord_) {
        RS485DeviceSetPortParamsUtility::SetPortParams(slot, *deviceRecord_);
    }
}

void RS485DeviceController::SetNetworkParams(unsigned char* slot)
{
    if (slot != nullptr && deviceRecord_) {
        RS485DeviceSetPortParamsUtility::SetNetworkParams(slot, *deviceRecord_);
    }
}

void RS485DeviceController::WriteErrorRate(const TimeStampPtr& time)
{
    // The zeros are the logged values for a period without results or attempts, because
    // GetRatesAndReset leaves an output untouched when its divisor is 0.
    float errorRate = 0.0f;
    float systemErrorRate = 0.0f;
    errorRate_->GetRatesAndReset(&errorRate, &systemErrorRate);
    ErrorRateLog::WriteErrorRate(GetPhysicalId(), time, errorRate, systemErrorRate);
}

// ---------------------------------------------------------------------------
// Values

bool RS485DeviceController::IsMeasurementEnabled() const
{
    if (deviceRecord_ && deviceRecord_->IsMeasurementEnabled()) {
        return VaildTimeManager::GetInstance()->IsMeasurementValidTime(TimeOrNow(replyTime_));
    }
    return true;
}

// Hands the data part of the last stored response to the definition's variables and then to its
// structures, both with the same base address so that registers can be located. It does nothing
// while measurement is disabled or when the response carries no data.
void RS485DeviceController::DecodeMeasurementData()
{
    if (!IsMeasurementEnabled()) {
        return;
    }
    const std::shared_ptr<ResponseCondition> result = responseCondition_;
    if (!result || result->GetDataStart() == nullptr || !definition_) {
        return;
    }
    if (const Variables* variables = definition_->GetVariables()) {
        variables->SetMeasurementData(*this, result->GetDataStart(), result->GetDataLength(),
                                      result->GetBaseAddress());
    }
    if (Structures* structures = definition_->GetStructures()) {
        structures->SetMeasurementData(*this, result->GetDataStart(), result->GetDataLength(),
                                       result->GetBaseAddress());
    }
}

// ---------------------------------------------------------------------------
// Requests and accessors

bool RS485DeviceController::RequestRestart()
{
    // Refusing here means the flag is set only when the definition has a restart operation. The
    // state does not change yet; that happens in PutOutputStream or RunPendingRequests.
    if (!definition_ || !definition_->GetOperationInfoByMode(kDevModeRestart)) {
        return false;
    }
    restartRequested_ = true;
    return true;
}

bool RS485DeviceController::RequestReboot()
{
    // IsPcs is true only with a definition, so the second test may dereference it. The flag is
    // picked up by RunPendingRequests, that is, after a reply has been processed.
    if (!IsPcs() || !definition_->GetOperationInfoByMode(kDevModeReboot)) {
        return false;
    }
    recoveryRequested_ = true;
    return true;
}

void RS485DeviceController::SetBackwardFlowChangedFlag()
{
    backwardFlowChanged_ = true;
}

bool RS485DeviceController::IsPcs() const
{
    return definition_ && definition_->GetType() == kDevTypePcs;
}

bool RS485DeviceController::HasStopOperation() const
{
    return definition_ && definition_->GetOperationInfoByMode(kDevModeStop) != nullptr;
}

bool RS485DeviceController::HasSerialOperation() const
{
    return definition_ && definition_->GetOperationInfoByMode(kDevModeSerial) != nullptr;
}

int RS485DeviceController::GetEmergencyStopMode() const
{
    return deviceRecord_ ? deviceRecord_->GetEmergencyStopMode() : 0;
}

int RS485DeviceController::GetAddress() const
{
    return deviceRecord_ ? deviceRecord_->GetRs485Address() : 0;
}

// Address 5 gives 21. Without a device record GetAddress falls back to 0, and the result is 16.
int RS485DeviceController::GetOffsetAddress() const
{
    return GetAddress() + 16;
}

void RS485DeviceController::SetConnectionResult(std::shared_ptr<RS485DeviceConnectionResult> result)
{
    connectionResult_ = std::move(result);
}

void RS485DeviceController::SetSerialResult(std::shared_ptr<RS485DeviceSerialResult> result)
{
    serialResult_ = std::move(result);
}

void RS485DeviceController::SetScanInfo(std::shared_ptr<RS485DeviceScanInfo> info)
{
    scanInfo_ = std::move(info);
}

// Finds the configured PCS with this controller's channel and address, then the name of the device
// with the given number connected to it. An empty string stands for a missing configuration, PCS
// or number alike; OperationError::Detect takes it as a reason not to open an error.
std::string RS485DeviceController::GetConnectedDeviceName(const std::string& deviceNumber) const
{
    // Holding the shared pointer keeps this device list alive for the whole walk, even if the
    // manager switches to another one.
    const std::shared_ptr<const XmlDataDeviceList> deviceList = SystemSettingXmlManager::GetInstance()->GetDeviceList();
    if (!deviceList || !deviceList->GetPcsList()) {
        return std::string();
    }
    for (const auto& pcs : deviceList->GetPcsList()->GetList()) {
        if (!pcs || pcs->GetPcsGeneral() == nullptr || pcs->GetConnectedDeviceList() == nullptr) {
            continue;
        }
        const auto* general = pcs->GetPcsGeneral();
        // Both values must match, since the same address can occur on different channels.
        if (general->GetRs485Interface() != channelNumber_ || general->GetCommunicationAddress() != GetAddress()) {
            continue;
        }
        const int number = StringUtil::ToInt(deviceNumber);
        for (const auto& connected : *pcs->GetConnectedDeviceList()) {
            if (connected && connected->GetDeviceNumber() == number) {
                return connected->GetName();
            }
        }
        // The first PCS that matches decides. If the number is not among its devices, the search
        // ends here instead of trying further entries.
        return std::string();
    }
    return std::string();
}

} // namespace tarn
