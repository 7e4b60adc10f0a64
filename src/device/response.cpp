/*
 * Judges a reply in stages: the response layout parses the frame, ReplyDataCheck confirms the data
 * part is whole, and the conditions are then tried in order. The first condition to give a result
 * decides, and a default stands in when none does. Error variables are evaluated only for certain
 * error results, and the frame is attached last. Callers must tell null, meaning no judgement,
 * from a parse error, which is a result of its own.
 */
#include "device/response.h"

#include <cstdint>
#include <utility>

#include "common/constants.h"
#include "device/definition_file_vocabulary.h"
#include "device/definition_id.h"
#include "device/device_definition_interface.h"
#include "device/device_operation_interface.h"
#include "device/protocol/frame_parse_result.h"
#include "device/protocol/reply_data_check.h"
#include "device/query_interface.h"
#include "device/response_condition.h"
#include "device/response_info.h"
#include "device/variables.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "Response";

} // namespace

std::unique_ptr<Response> Response::Create(const XmlNode& element)
{
    if (element.name != kDevTagResponse) {
        return nullptr;
    }
    std::unique_ptr<Response> response(new Response());
    for (const auto& child : element.children) {
        if (child->name == kDevTagResponseId) {
            if (!DefinitionId::Parse(child->value, &response->responseId_)) {
                LoggerLog::Warn(kTag, "ResponseId is not a number. [" + child->value + "]");
                // A bad id discards the response with any conditions already collected; without
                // this child, the id keeps its initial value.
                return nullptr;
            }
        } else if (child->name == kDevTagNormal || child->name == kDevTagError) {
            // Normal and error conditions share one list in XML order, so an earlier one takes
            // precedence whichever kind it is. A child that makes no condition is left out.
            if (auto condition = Condition::Create(*child)) {
                response->conditions_.push_back(std::move(condition));
            }
        }
    }
    return response;
}

std::shared_ptr<ResponseCondition> Response::CheckResponse(DeviceOperationInterface& device,
                                                           const unsigned char* data, size_t length,
                                                           int baseAddress, const QueryInterface& query) const
{
    const DeviceDefinitionInterface* definition = device.GetDeviceOperation();
    if (definition == nullptr) {
        LoggerLog::Debug(kTag, "[" + device.GetPhysicalId() + "] Device operation does not exist.");
        return nullptr;
    }
    const Variables* variables = definition->GetVariables();
    const auto responseInfo = definition->GetResponseInfo(responseId_);
    if (!responseInfo) {
        LoggerLog::Debug(kTag, "[" + device.GetPhysicalId() + "] Response info does not exist.");
        return nullptr;
    }
    const auto parsed = responseInfo->ParseResponse(device, data, length, baseAddress);
    // A missing parse result and a failed check give the same error result, while the incomplete
    // data part below gives null.
    if (!parsed || parsed->checkError) {
        return ResponseCondition::MakeParseError();
    }
    // Every protocol's walk passes here: a data part that is not the whole
    // part asked for makes no value.
    std::string received;
    std::string expected;
    // This must come before the conditions, which would otherwise be evaluated on a short data
    // part.
    if (!ReplyDataCheck::IsWhole(*parsed, variables, query.GetNumber(), baseAddress, &received, &expected)) {
        LoggerLog::Debug(kTag, "[" + device.GetPhysicalId() + "] could not get expected data length. Receive:[" +
                                   received + "] Expected[" + expected + "]");
        return nullptr;
    }
    std::shared_ptr<ResponseCondition> result;
    for (const auto& condition : conditions_) {
        result = condition->Evaluate(variables, parsed->data, parsed->dataLength, baseAddress);
        if (result) {
            break;
        }
    }
    if (!result) {
        // Guarantees a result for the code below, which dereferences it without a test.
        result = std::make_shared<ResponseCondition>(true, 1);
    }
    const Condition* matched = result->GetCondition();
    // The variables are evaluated only when the matched error condition has -1 as its action
    // operation id. The null tests matter because a result may carry no condition and a definition
    // may have no variables.
    if (result->IsError() && matched != nullptr && matched->GetActionOperationId() == -1 && variables != nullptr) {
        auto occurring = std::make_unique<VariableList>();
        auto notOccurring = std::make_unique<VariableList>();
        variables->EvaluateErrors(parsed->data, parsed->dataLength, baseAddress, *occurring, *notOccurring);
        result->SetOccurringErrors(std::move(occurring));
        result->SetNotOccurringErrors(std::move(notOccurring));
    }
    // Runs for matched and default results alike. parsed->data still points into the caller's
    // receive buffer here, so that buffer must outlive this call.
    result->SetFrame(parsed->data, parsed->dataLength, baseAddress, parsed->frameLength);
    return result;
}

// Uses the same list and the same first-wins order as CheckResponse, but needs no frame, and the
// device is ignored.
std::shared_ptr<ResponseCondition> Response::AnalyzeTimeout(DeviceOperationInterface&) const
{
    for (const auto& condition : conditions_) {
        if (auto result = condition->CheckTimeout()) {
            return result;
        }
    }
    return nullptr;
}

} // namespace tarn
