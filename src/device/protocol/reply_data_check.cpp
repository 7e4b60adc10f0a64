/*
 * Decides whether the data part of a parsed reply is complete, by a rule that depends on its kind.
 * Register data is measured in bytes against the count asked for, text data in filled fields
 * against the run that AskedFields counts. The two description strings are written only on
 * failure.
 */
#include "device/protocol/reply_data_check.h"

#include <climits>
#include <cstdint>

#include "device/variables.h"

namespace tarn {

namespace {

void Describe(std::string* out, const std::string& text)
{
    if (out != nullptr) {
        *out = text;
    }
}

} // namespace

size_t ReplyDataCheck::AskedFields(const Variables* variables, int baseAddress, int number)
{
    if (variables == nullptr) {
        return 0;
    }
    // The run ends at the first address without a variable, as the walk
    // would; a count beyond the definition's variables asks no more.
    const int64_t limit = number > 0 ? number : INT64_MAX;
    size_t asked = 0;
    // The 64-bit address can step past INT_MAX and end the loop without overflow. With base 100,
    // number 3 and variables at 100, 101 and 103, the gap at 102 stops the count at 2.
    for (int64_t address = baseAddress; address <= INT_MAX && static_cast<int64_t>(asked) < limit; ++address) {
        if (variables->GetVariablesAt(static_cast<int>(address)).empty()) {
            break;
        }
        ++asked;
    }
    return asked;
}

bool ReplyDataCheck::IsWhole(const FrameParseResult& parsed, const Variables* variables, int number,
                             int baseAddress, std::string* received, std::string* expected)
{
    switch (parsed.dataKind) {
    case FrameParseResult::DataKind::kRegisters: {
        const int64_t bytes = static_cast<int64_t>(number) * 2;
        // Ten registers need exactly 20 bytes. A negative count is refused before the cast, which
        // would turn it into a huge unsigned value.
        if (bytes >= 0 && static_cast<uint64_t>(bytes) == parsed.dataLength) {
            return true;
        }
        Describe(received, std::to_string(parsed.dataLength));
        Describe(expected, std::to_string(bytes));
        return false;
    }
    case FrameParseResult::DataKind::kTextFields: {
        const size_t asked = AskedFields(variables, baseAddress, number);
        // More fields than asked is acceptable, but a cut field fails the reply even when enough
        // others were filled.
        if (!parsed.fieldCut && parsed.fieldsFilled >= asked) {
            return true;
        }
        Describe(received, std::to_string(parsed.fieldsFilled) + " fields" + (parsed.fieldCut ? ", one cut" : ""));
        Describe(expected, std::to_string(asked) + " fields");
        return false;
    }
    case FrameParseResult::DataKind::kBytes:
    case FrameParseResult::DataKind::kNone:
        break;
    }
    return true;
}

} // namespace tarn
