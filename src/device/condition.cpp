/*
 * Decides whether a device reply, or its absence, meets one normal or error condition of the
 * definition. Create reads the mode, the compare terms and the action's operation id from XML.
 * Evaluate then judges a reply by the mode and leaves the term modes to EvaluateTerms, while
 * CheckTimeout answers for the timeout mode alone. A match is returned as a ResponseCondition that
 * points back to this condition, and an empty pointer means no match.
 */
#include "device/condition.h"

#include <utility>

#include "common/constants.h"
#include "device/definition_id.h"
#include "device/response_condition.h"
#include "device/variables.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "Condition";
const std::string kUnknownStatusCode = "unknown";

} // namespace

std::shared_ptr<Condition> Condition::Create(const XmlNode& element)
{
    if (element.name != kDevTagNormal && element.name != kDevTagError) {
        return nullptr;
    }
    // Must be owned by a shared_ptr, since Evaluate and CheckTimeout call shared_from_this.
    std::shared_ptr<Condition> condition(new Condition());
    condition->kind_ = element.name;
    for (const auto& child : element.children) {
        if (child->name == kDevTagCondition) {
            // With several condition children the last one's mode holds, while the terms of all of
            // them are gathered in one list.
            condition->mode_ = child->GetAttribute(kDevAttrMode);
            for (const auto& termElement : child->children) {
                if (auto term = CompareValue::Create(*termElement)) {
                    condition->terms_.push_back(std::move(term));
                }
            }
        } else if (child->name == kDevTagAction) {
            for (const auto& actionChild : child->children) {
                if (actionChild->name != kDevTagOperationId) {
                    continue;
                }
                // An id that does not parse discards the whole condition, not just its action. Of
                // several ids the last one stays.
                if (!DefinitionId::Parse(actionChild->value, &condition->actionOperationId_)) {
                    LoggerLog::Warn(kTag, "Action OperationId is not a number. [" + actionChild->value + "]");
                    return nullptr;
                }
            }
        }
    }
    return condition;
}

bool Condition::IsNormal() const
{
    return kind_ == kDevTagNormal;
}

// The true mode matches without looking at data or variables. A mode not handled here leaves the
// result empty.
std::shared_ptr<ResponseCondition> Condition::Evaluate(const Variables* variables, const unsigned char* data,
                                                       size_t length, int baseAddress) const
{
    std::shared_ptr<ResponseCondition> result;
    if (mode_ == kDevKeyTrue) {
        result = std::make_shared<ResponseCondition>(IsNormal(), nullptr, nullptr);
    } else if (variables == nullptr) {
        // Without variables no term can be looked up, so none matches.
        return nullptr;
    } else if (mode_.empty() || mode_ == kDevKeyOr) {
        result = EvaluateTerms(*variables, data, length, baseAddress, false);
    } else if (mode_ == kDevKeyAnd) {
        result = EvaluateTerms(*variables, data, length, baseAddress, true);
    }
    if (result) {
        result->SetCondition(shared_from_this());
    }
    return result;
}

// Sorts the terms' variables into matched and unmatched. A term whose variable is unknown is
// skipped, so it does not fail the "all" case either. Example: of three terms one matches, one
// fails and one names no known variable; with all false the result holds one matched and one
// unmatched variable, with all true it is empty.
std::shared_ptr<ResponseCondition> Condition::EvaluateTerms(const Variables& variables, const unsigned char* data,
                                                            size_t length, int baseAddress, bool all) const
{
    const bool normal = IsNormal();
    std::string statusCode;
    auto matched = std::make_unique<VariableList>();
    auto unmatched = std::make_unique<VariableList>();
    for (const auto& term : terms_) {
        const auto variable = variables.GetVariable(term->GetVariableName());
        if (!variable) {
            continue;
        }
        if (!term->Match(&variables, data, length, baseAddress)) {
            if (all) {
                return nullptr;
            }
            unmatched->push_back(variable);
            continue;
        }
        matched->push_back(variable);
        // The first matching term that may supply a code decides it, for normal conditions only.
        // The placeholder for an empty code also keeps later terms from replacing it.
        if (variables.HasStatusCode() && normal && statusCode.empty() && term->IsStatusCodeSource()) {
            statusCode = variable->GetStatusCode();
            if (statusCode.empty()) {
                statusCode = kUnknownStatusCode;
            }
        }
    }
    // At least one term must match, so a condition without terms, or with only unknown variables,
    // is not met even when all is true.
    if (matched->empty()) {
        return nullptr;
    }
    return std::make_shared<ResponseCondition>(normal, std::move(matched), std::move(unmatched), statusCode);
}

std::shared_ptr<ResponseCondition> Condition::CheckTimeout() const
{
    if (mode_ != kDevKeyTimeout) {
        return nullptr;
    }
    // No reply data exists here, so the result carries no variable lists.
    auto result = std::make_shared<ResponseCondition>(IsNormal(), nullptr, nullptr);
    result->SetCondition(shared_from_this());
    return result;
}

std::string Condition::ToString() const
{
    return " ConditionType [" + kind_ + "] Action[" + std::to_string(actionOperationId_) + "]";
}

} // namespace tarn
