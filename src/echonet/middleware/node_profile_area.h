#pragma once

#include <cstdint>

#include "echonet/middleware/local_variable_field.h"

namespace tarn {

// The properties of a node profile, in frame byte order.
struct NodeProfileArea
{
    uint8_t operatingStatus[1];                        // 0x80
    uint8_t specificationVersion[4];                   // 0x82
    LocalVariableField<17> identificationNumber;       // 0x83
    uint8_t failStatus[1];                             // 0x88
    uint8_t errorDescription[2];                       // 0x89
    uint8_t manufactureCode[3];                        // 0x8A
    uint8_t factoryCode[3];                            // 0x8B
    uint8_t productCode[12];                           // 0x8C
    uint8_t productionNumber[12];                      // 0x8D
    uint8_t dateOfProduction[4];                       // 0x8E
    LocalVariableField<17> statusChangePropertyMap;    // 0x9D
    LocalVariableField<17> setPropertyMap;             // 0x9E
    LocalVariableField<17> getPropertyMap;             // 0x9F
    uint8_t unitInformation[2];                        // 0xBF
    uint8_t instanceCount[3];                          // 0xD3
    uint8_t classCount[2];                             // 0xD4
    LocalVariableField<253> instanceListNotice;        // 0xD5
    LocalVariableField<253> instanceList;              // 0xD6
    LocalVariableField<17> classList;                  // 0xD7
};

} // namespace tarn
