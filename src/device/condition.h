#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/xml_node.h"
#include "device/compare_value.h"

namespace tarn {

class ResponseCondition;
class Variables;

// One outcome of a response ("lggrdev:Normal" or "lggrdev:Error"): compare
// terms over the decoded variables, combined by the mode ("OR", "AND",
// "TRUE", "TIMEOUT"; compared exactly), and the operation to run next when it
// matches. Always held by a shared pointer; read-only after loading.
class Condition : public std::enable_shared_from_this<Condition>
{
public:
    virtual ~Condition() = default;

    // Empty unless the element is "lggrdev:Normal" or "lggrdev:Error", or
    // when an action's "lggrdev:OperationId" is no decimal number (logged).
    static std::shared_ptr<Condition> Create(const XmlNode& element);

    bool IsNormal() const;
    const std::string& GetKind() const { return kind_; }
    const std::string& GetMode() const { return mode_; }
    // -1 when the condition has no action.
    int GetActionOperationId() const { return actionOperationId_; }
    const std::vector<std::shared_ptr<CompareValue>>& GetTerms() const { return terms_; }

    // The result of the reply's register data under this condition, with the
    // condition attached; empty when it does not match.
    std::shared_ptr<ResponseCondition> Evaluate(const Variables* variables, const unsigned char* data, size_t length,
                                                int baseAddress) const;
    // A result for a reply that did not come when the mode is "TIMEOUT".
    std::shared_ptr<ResponseCondition> CheckTimeout() const;

    // " ConditionType [" kind "] Action[" id "]".
    std::string ToString() const;

private:
    Condition() = default;

    // OR keeps evaluating after a term fails; AND gives up at the first one.
    std::shared_ptr<ResponseCondition> EvaluateTerms(const Variables& variables, const unsigned char* data,
                                                     size_t length, int baseAddress, bool all) const;

    std::string kind_;
    std::vector<std::shared_ptr<CompareValue>> terms_;
    std::string mode_;
    int actionOperationId_ = -1;
};

} // namespace tarn
