/*
 * Turns a definition node into lists of shared variable objects, from which it then drives
 * decoding, error evaluation and catalogue output. Load separates the first variable of each
 * address from the rest; Build takes only the former through pairing, indexing and branch
 * numbering, while the rest can be reached by name alone. The indexes point to the same objects,
 * so a change made through one shows in the others. LinkErrorCodes is a separate step after Load.
 */
#include "device/variables.h"

#include <algorithm>
#include <utility>

#include "common/constants.h"
#include "common/string_util.h"
#include "device/definition_file_vocabulary.h"
#include "device/device_operation_interface.h"
#include "device/variable/variable_bit.h"
#include "device/variable/variable_info_creator.h"
#include "device/variable/variable_vocabulary.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "Variables";

// Attributes a paired-code copy leaves behind, so that it reports the same
// value as the original without also becoming an error or status variable.
const std::string* const kNotCopied[] = {&kVarAttrErrCode, &kVarAttrErrLevel, &kVarAttrErrCodeListId,
                                         &kVarAttrErrCodeList, &kVarAttrStatusCode};

std::shared_ptr<VariableBit> MakeBit(const Variableinformation& variable)
{
    auto bit = std::make_shared<VariableBit>(variable.GetName(), variable.GetUnit(), variable.GetScaleFactor(),
                                             variable.GetMeasurementId(), variable.GetAddress());
    auto attributes = std::make_unique<VariableAttributes>(variable.GetAttributes());
    const auto found = attributes->find(kVarAttrBit);
    // Has to come before the move below, which hands the map over. A missing or empty attribute
    // means bit 0.
    bit->SetBit(found == attributes->end() || found->second.empty() ? 0 : StringUtil::ToInt(found->second));
    bit->SetAttributeMap(std::move(attributes));
    return bit;
}

std::shared_ptr<Variableinformation> MakePairedCopy(const Variableinformation& original, const std::string& code)
{
    std::shared_ptr<Variableinformation> copy = original.Clone();
    auto attributes = std::make_unique<VariableAttributes>(original.GetAttributes());
    // The table holds the addresses of the names, so their texts are read when a copy is made, not
    // during static initialisation.
    for (const std::string* name : kNotCopied) {
        attributes->erase(*name);
    }
    (*attributes)[kVarAttrMeasurementId] = code;
    copy->SetAttributeMap(std::move(attributes));
    copy->SetMeasurementId(code);
    copy->SetVariableOffset(original.GetVariableOffset());
    copy->SetBit(original.GetBit());
    return copy;
}

// Static, so that GetVariablesAt can return a reference to an empty list that outlives the call.
const VariableList kNoVariables;

} // namespace

std::unique_ptr<Variables> Variables::Load(const XmlNode& node)
{
    if (node.name != kDevTagVariables) {
        return nullptr;
    }
    // With variables at addresses 100, 100 and 102, mainList gets the first and third; the second
    // goes to later, and its bit is added to the first.
    VariableList mainList;
    VariableList later;
    std::map<int, std::shared_ptr<Variableinformation>> registered;
    for (const auto& child : node.children) {
        auto variable = VariableInfoCreator::Create(*child);
        if (!variable) {
            continue;
        }
        auto bit = MakeBit(*variable);
        const auto found = registered.find(variable->GetAddress());
        if (found == registered.end()) {
            registered.emplace(variable->GetAddress(), variable);
            mainList.push_back(variable);
            variable->AddBitVariable(bit);
        } else {
            // A later variable at a known address is found by name only; a
            // bit field registered there takes it as one of its bits.
            later.push_back(variable);
            found->second->AddBitVariable(bit);
        }
    }
    std::unique_ptr<Variables> variables(new Variables());
    variables->Build(std::move(mainList));
    // Runs after Build, so a later variable replaces an indexed one of the same name; among the
    // later ones, the last wins.
    for (const auto& variable : later) {
        variables->byName_[variable->GetName()] = variable;
    }
    return variables;
}

// The order matters: pairing comes first so that the copies are indexed too, and numbering comes
// last because it reads measured_, which Index fills.
void Variables::Build(VariableList mainList)
{
    main_ = std::move(mainList);
    AddPairedCopies(kItemPv1AccumulatedEnergy, kItemAccumulatedEnergy);
    AddPairedCopies(kItemPv1OutputPower, kItemOutputPowerPair);
    Index();
    NumberBranches();
}

// A variable with the second code spares one variable with the first code at its own address; each
// one left over gets a copy under the second code. A second at address 30 does not spare a first
// at address 10, so that one is copied.
void Variables::AddPairedCopies(const std::string& first, const std::string& second)
{
    VariableList unmatched;
    VariableList seconds;
    for (const auto& variable : main_) {
        if (variable->GetMeasurementId() == first) {
            unmatched.push_back(variable);
        } else if (variable->GetMeasurementId() == second) {
            seconds.push_back(variable);
        }
    }
    for (const auto& other : seconds) {
        const auto match = std::find_if(unmatched.begin(), unmatched.end(), [&other](const auto& variable) {
            return variable->GetAddress() == other->GetAddress();
        });
        if (match != unmatched.end()) {
            unmatched.erase(match);
        }
    }
    // Copies are appended only now, since growing main_ during the walk above would invalidate its
    // iterators.
    for (const auto& variable : unmatched) {
        main_.push_back(MakePairedCopy(*variable, second));
    }
}

void Variables::Index()
{
    for (const auto& variable : main_) {
        // For a repeated name the last variable in main_ wins, and paired copies stand at its end.
        byName_[variable->GetName()] = variable;
        if (!variable->GetMeasurementId().empty()) {
            measured_.push_back(variable);
        }
        if (variable->HasErrorCode()) {
            errors_.push_back(variable);
        }
        byAddress_[variable->GetAddress()].push_back(variable);
        if (!variable->GetStatusCode().empty()) {
            hasStatusCode_ = true;
        }
    }
}

void Variables::NumberBranches()
{
    std::map<std::string, VariableList> groups;
    for (const auto& variable : measured_) {
        groups[variable->GetMeasurementId()].push_back(variable);
    }
    for (auto& entry : groups) {
        VariableList& group = entry.second;
        if (group.size() == 1) {
            group.front()->SetBranchNumber(0);
            continue;
        }
        // Sorts the group's own pointers, so measured_ keeps its order. Being stable, the sort
        // leaves variables of equal address in the order of measured_.
        std::stable_sort(group.begin(), group.end(), [](const auto& a, const auto& b) {
            return a->GetAddress() < b->GetAddress();
        });
        // Addresses 300, 100 and 200 under one code get branches 3, 1 and 2.
        for (size_t i = 0; i < group.size(); ++i) {
            group[i]->SetBranchNumber(static_cast<int>(i + 1));
        }
    }
}

std::shared_ptr<Variableinformation> Variables::GetVariable(const std::string& name) const
{
    const auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : found->second;
}

const VariableList& Variables::GetVariablesAt(int address) const
{
    const auto found = byAddress_.find(address);
    return found == byAddress_.end() ? kNoVariables : found->second;
}

void Variables::SetMeasurementData(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                                   int baseAddress) const
{
    for (const auto& variable : measured_) {
        const int address = variable->GetAddress();
        // A register before baseAddress lies ahead of the received data. Only this lower end is
        // tested here; the length goes along with the call.
        if (address >= baseAddress && !device.IsIgnoreMeasurement(address)) {
            variable->SetMeasurementData(device, data, length, baseAddress);
        }
    }
}

void Variables::EvaluateErrors(const unsigned char* data, size_t length, int baseAddress, VariableList& occurring,
                               VariableList& notOccurring) const
{
    for (const auto& variable : errors_) {
        // No address test precedes this call, unlike in SetMeasurementData. The last argument is
        // the shared pointer, the kind the two lists hold.
        variable->EvaluateErrorCode(data, length, baseAddress, occurring, notOccurring, variable);
    }
}

void Variables::CreateMeasurementValues(const MeasurementItemSink& sink) const
{
    if (!sink) {
        return;
    }
    for (const auto& variable : measured_) {
        sink(variable->GetBranchNumber(), variable->GetMeasurementId(), variable->GetUnit());
    }
}

void Variables::LinkErrorCodes(const ErrorCodeList& lists, const std::string& key)
{
    for (const auto& variable : main_) {
        const std::string id = variable->GetErrCodeList();
        if (id.empty()) {
            continue;
        }
        const std::string where = "key:[" + key + "] name:[" + variable->GetName() + "] id:[" + id + "]";
        auto codes = lists.GetErrorCodes(id);
        if (!codes) {
            LoggerLog::Warn(kTag, "ErrCodeList not found. " + where);
            continue;
        }
        variable->SetErrorCodes(std::move(codes));
        // Only error variables are evaluated; say so rather than drop the
        // list without a word.
        if (!variable->HasErrorCode()) {
            LoggerLog::Warn(kTag, "ErrCodeList of a variable without ErrCodeListId is not evaluated. " + where);
        }
    }
}

// Const because the lists stay as they are; the variables behind the shared pointers do change.
void Variables::ClearReceivedTexts() const
{
    for (const auto& variable : main_) {
        variable->SetReceivedText(std::string());
    }
}

} // namespace tarn
