#pragma once

#include <cstdint>

#include "echonet/middleware/local_variable_field.h"

namespace tarn {

// The properties 0x80 to 0x9F of a local device object, in frame byte order.
struct SuperClassArea
{
    uint8_t operatingStatus[1];                        // 0x80
    LocalVariableField<17> installationLocation;       // 0x81
    uint8_t specificationVersion[4];                   // 0x82
    LocalVariableField<17> identificationNumber;       // 0x83
    uint8_t instantUsedEnergy[2];                      // 0x84
    uint8_t totalUsedEnergy[4];                        // 0x85
    LocalVariableField<225> makerErrorCode;            // 0x86
    uint8_t currentLimitSetting[1];                    // 0x87
    uint8_t failStatus[1];                             // 0x88
    uint8_t errorDescription[2];                       // 0x89
    uint8_t manufactureCode[3];                        // 0x8A
    uint8_t factoryCode[3];                            // 0x8B
    uint8_t productCode[12];                           // 0x8C
    uint8_t productionNumber[12];                      // 0x8D
    uint8_t dateOfProduction[4];                       // 0x8E
    uint8_t powerSavingSetting[1];                     // 0x8F
    uint8_t remoteControlSetting[1];                   // 0x93
    uint8_t timeSetting[2];                            // 0x97
    uint8_t dateSetting[4];                            // 0x98
    uint8_t powerRestrictionSetting[2];                // 0x99
    uint8_t cumulativeOperationTime[5];                // 0x9A
    LocalVariableField<17> statusChangePropertyMap;    // 0x9D
    LocalVariableField<17> setPropertyMap;             // 0x9E
    LocalVariableField<17> getPropertyMap;             // 0x9F
};

} // namespace tarn
