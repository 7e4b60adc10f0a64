/*
 * Computes values from several registers of one reply and reports them to the device. Load keeps
 * the attributes, the items and a count per item; SetMeasurementData then chooses the calculation
 * by the structure type, and an unknown type reports nothing. Sums and quotients read their items
 * through ItemValue and end in Report, which applies the structure's own scale. Arrays bypass
 * both: each item is moved along the reply and reports itself, then gets its loaded address back.
 */
#include "device/structure_info.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "common/constants.h"
#include "common/unit_utility.h"
#include "device/definition_file_vocabulary.h"
#include "device/device_operation_interface.h"
#include "device/variable/number_text.h"
#include "device/variable/variable_info_creator.h"
#include "device/variable/variable_vocabulary.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "StructureInfo";

// A whole decimal integer text; false for anything else.
bool ParseWholeInt(const std::string& text, int* value)
{
    double number = 0.0;
    // The two readings must agree, which refuses fractions and exponents: "12.5" gives 12 and
    // 12.5, "1e3" gives 1 and 1000. "12abc" fails in ParseDecimal, while "12.0" passes as 12. The
    // value may already be written when the answer is false.
    return NumberText::ParseDecimalPrefix(text, value) && NumberText::ParseDecimal(text, &number) &&
           number == static_cast<double>(*value);
}

int ReadInt(const std::string& structure, const std::string& what, const std::string& text, int fallback)
{
    int value = 0;
    if (ParseWholeInt(text, &value)) {
        return value;
    }
    LoggerLog::Warn(kTag, "not a decimal integer, " + what + " is " + std::to_string(fallback) + ". [" +
                              structure + "] [" + text + "]");
    return fallback;
}

} // namespace

std::unique_ptr<StructureInfo> StructureInfo::Load(const XmlNode& node)
{
    if (node.name != kDevTagStructureInfo) {
        return nullptr;
    }
    const auto name = node.attributes.find(kVarAttrName);
    const auto id = node.attributes.find(kStructAttrStructId);
    if (name == node.attributes.end() || id == node.attributes.end()) {
        return nullptr;
    }
    std::unique_ptr<StructureInfo> info(new StructureInfo());
    // Must be copied before the scale is read below, because GetScaleFactor looks in attributes_.
    info->attributes_ = VariableAttributes(node.attributes.begin(), node.attributes.end());
    info->name_ = name->second;
    info->structId_ = ReadInt(info->name_, kStructAttrStructId, id->second, 0);
    const std::string scale = info->GetScaleFactor();
    // A missing or empty factor is 1 without a warning; only a text that cannot be read is logged.
    info->scale_ = scale.empty() ? 1 : ReadInt(info->name_, kVarAttrScaleFactor, scale, 1);
    for (const auto& child : node.children) {
        auto item = VariableInfoCreator::Create(*child);
        // Skipped before either list grows, so counts_[i] always belongs to items_[i].
        if (!item) {
            continue;
        }
        const std::string number = item->GetNumber();
        info->counts_.push_back(number.empty() ? 0 : ReadInt(info->name_, kVarAttrNumber, number, 0));
        info->items_.push_back(std::move(item));
    }
    return info;
}

std::string StructureInfo::Attribute(const std::string& name) const
{
    // A missing attribute and an empty one look the same to callers, which test for an empty text.
    const auto found = attributes_.find(name);
    return found == attributes_.end() ? std::string() : found->second;
}

std::string StructureInfo::GetStructureType() const { return Attribute(kVarAttrStructureType); }
std::string StructureInfo::GetMeasurementId() const { return Attribute(kVarAttrMeasurementId); }
std::string StructureInfo::GetUnit() const { return Attribute(kVarAttrUnit); }
std::string StructureInfo::GetScaleFactor() const { return Attribute(kVarAttrScaleFactor); }

void StructureInfo::SetMeasurementData(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                                       int baseAddress)
{
    const std::string type = GetStructureType();
    // Without items an "Add" would otherwise report a sum of 0 that no register supplied.
    if (type.empty() || items_.empty()) {
        return;
    }
    if (type == kStructTypeAdd) {
        ReportAdd(device, data, length, baseAddress);
    } else if (type == kStructTypeDivide) {
        ReportDivide(device, data, length, baseAddress);
    } else if (type == kStructTypeArray) {
        ReportArray(device, data, length, baseAddress);
    }
}

double StructureInfo::ItemValue(const Variableinformation& item, const unsigned char* data, size_t length,
                                int baseAddress)
{
    const double raw = static_cast<double>(item.ReadValue(data, length, baseAddress, nullptr));
    // Each item's own unit and factor are taken out here, so items with different factors can be
    // summed or divided. The structure's factor is applied once, later, in Report.
    return UnitUtility::ScaleDown(item.GetScaleFactor(), UnitUtility::ConvertUnit(item.GetUnit(), raw));
}

void StructureInfo::ReportAdd(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                              int baseAddress) const
{
    if (GetMeasurementId().empty()) {
        return;
    }
    double sum = 0.0;
    for (const auto& item : items_) {
        // One item outside the reply drops the whole sum, so a partial sum is never reported.
        if (!item->HasData(data, length, baseAddress)) {
            return;
        }
        sum += ItemValue(*item, data, length, baseAddress);
    }
    Report(device, sum);
}

void StructureInfo::ReportDivide(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                                 int baseAddress) const
{
    // The size is tested first because the next tests index both items. Item 0 is the dividend and
    // item 1 the divisor, so their document order matters.
    if (items_.size() != 2 || !items_[0]->HasData(data, length, baseAddress) ||
        !items_[1]->HasData(data, length, baseAddress)) {
        return;
    }
    const double divisor = ItemValue(*items_[1], data, length, baseAddress);
    // A zero divisor has no meaningful quotient; nothing is reported.
    if (divisor == 0.0) {
        return;
    }
    Report(device, ItemValue(*items_[0], data, length, baseAddress) / divisor);
}

void StructureInfo::ReportArray(DeviceOperationInterface& device, const unsigned char* data, size_t length,
                                int baseAddress)
{
    for (size_t i = 0; i < items_.size(); ++i) {
        Variableinformation& item = *items_[i];
        // Elements are reported by the item itself, so it needs its own measurement id here; the
        // structure's id is not used.
        if (item.GetMeasurementId().empty() || item.GetNumber().empty()) {
            continue;
        }
        const int start = item.GetAddress();
        ReportArrayItem(item, counts_[i], device, data, length, baseAddress);
        // The walk leaves the item at the last address it tried. Without this reset the next reply
        // would be read from there instead of from the first element.
        item.SetAddress(start);
        item.SetBranchNumber(0);
    }
}

void StructureInfo::ReportArrayItem(Variableinformation& item, int count, DeviceOperationInterface& device,
                                    const unsigned char* data, size_t length, int baseAddress) const
{
    const int64_t start = item.GetAddress();
    // Items narrower than a register still step one register each, so that
    // every element has its own address.
    const int64_t step = std::max<int64_t>(1, item.GetByteSize() / 2);
    // Elements before the received block are skipped arithmetically and the
    // walk ends at the first element beyond it, so a large count costs no
    // more than the reply holds.
    int64_t first = 0;
    // Rounds up to the first element that starts at or after the block. With start 100, step 2 and
    // baseAddress 105, first is (5 + 1) / 2 = 3, at address 106; element 2 at 104 starts too early
    // and is skipped.
    if (start < baseAddress) {
        first = (static_cast<int64_t>(baseAddress) - start + step - 1) / step;
    }
    for (int64_t i = first; i < count; ++i) {
        const int64_t address = start + step * i;
        // Tested in 64 bits before the cast to int below. Addresses only grow, so no later element
        // can fit either.
        if (address > INT32_MAX) {
            return;
        }
        item.SetAddress(static_cast<int>(address));
        if (!item.HasData(data, length, baseAddress)) {
            return;
        }
        // Branches count from 1 by position in the whole array, not in the block, so an element
        // keeps its number when earlier ones are skipped: index 3 is branch 4. Both the address
        // and the branch must be set before the item reports.
        item.SetBranchNumber(static_cast<int>(i + 1));
        item.SetMeasurementData(device, data, length, baseAddress);
    }
}

void StructureInfo::Report(DeviceOperationInterface& device, double value) const
{
    const double scaled = UnitUtility::ScaleUp(scale_, value);
    // A huge quotient or an infinite item value can end up here; it is dropped, so the device gets
    // finite values only.
    if (!std::isfinite(scaled)) {
        return;
    }
    const std::string code = GetMeasurementId();
    const std::string unit = GetUnit();
    device.SetMeasurementData(kDevSingleBranch, code, scale_, scaled, unit);
    // These two codes are reported a second time under another code, with the same value, scale
    // and unit.
    if (code == kItemPv1AccumulatedEnergy) {
        device.SetMeasurementData(kDevSingleBranch, kItemAccumulatedEnergy, scale_, scaled, unit);
    } else if (code == kItemPv1OutputPower) {
        device.SetMeasurementData(kDevSingleBranch, kItemOutputPowerPair, scale_, scaled, unit);
    }
}

} // namespace tarn
