#pragma once

#include <cstdint>

namespace tarn {

// Access bits of an analysis record.
constexpr uint32_t kMidAccessGet = 0x1;
constexpr uint32_t kMidAccessSet = 0x2;
constexpr uint32_t kMidAccessAnno = 0x4;

// Type codes of property values; they decide the byte layout of an EDT.
constexpr uint8_t kMidTypeS16 = 0x02;
constexpr uint8_t kMidTypeS32 = 0x04;
constexpr uint8_t kMidTypeU8 = 0x11;
constexpr uint8_t kMidTypeU16 = 0x12;
constexpr uint8_t kMidTypeU32 = 0x14;
constexpr uint8_t kMidTypeBytes = 0x91;
constexpr uint8_t kMidTypeUnitU32 = 0xF1;
constexpr uint8_t kMidTypeDayHistory = 0xF2;
constexpr uint8_t kMidTypeDateTimeU32 = 0xF4;
constexpr uint8_t kMidTypeDateTimeHistory = 0xF6;
constexpr uint8_t kMidTypeDateTime = 0xF7;

// One property of a device class: whether it exists, its largest EDT, its
// value type and element count, and how it may be accessed. A row with EPC
// 0 ends a table.
struct PropertyAnalysisRecord
{
    // 0 in every row; a row with another value never matches.
    uint32_t reserved;
    uint8_t epc;
    uint8_t maxSize;
    uint8_t type;
    uint8_t count;
    uint32_t access;
};

} // namespace tarn
