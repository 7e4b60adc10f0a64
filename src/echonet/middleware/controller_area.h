#pragma once

#include <cstdint>

#include "echonet/middleware/local_variable_field.h"
#include "echonet/middleware/super_class_area.h"

namespace tarn {

// The properties of a controller object, in frame byte order: the
// super-class area, then the controller's own.
struct ControllerArea
{
    SuperClassArea superClass;
    LocalVariableField<40> controllerId;               // 0xC0
    uint8_t managementNumber[2];                       // 0xC1
    uint8_t index[2];                                  // 0xC2
    LocalVariableField<40> equipmentId;                // 0xC3
    uint8_t model[2];                                  // 0xC4
    LocalVariableField<64> name;                       // 0xC5
    uint8_t connectedStatus[1];                        // 0xC6
    uint8_t equipmentFactoryCode[3];                   // 0xC7
    LocalVariableField<12> equipmentProductCode;       // 0xC8
    uint8_t equipmentDateOfProduction[4];              // 0xC9
    uint8_t registrationUpdateDate[4];                 // 0xCA
    uint8_t registrationUpdateVersion[2];              // 0xCB
    uint8_t equipmentInstallationLocation[1];          // 0xCC
    uint8_t equipmentFailStatus[1];                    // 0xCD
    LocalVariableField<17> equipmentSetPropertyMap;    // 0xCE
    LocalVariableField<17> equipmentGetPropertyMap;    // 0xCF
    LocalVariableField<255> installationLocation;      // 0xE0
};

} // namespace tarn
