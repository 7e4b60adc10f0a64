#pragma once

// Loads the device definitions of tests/fixtures/devices, reads request
// blocks back as frames and names variable lists, for the tests of queries,
// responses, the definition model and the factory. The box root is a
// temporary folder of the test run.

#include <Poco/File.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/box_fixture.h"
#include "common/byte_data_holder.h"
#include "common/file_util.h"
#include "device/device_operation.h"
#include "device/device_operation_factory.h"
#include "device/variable/variableinformation.h"
#include "support/test_support.h"

namespace tarn {
namespace test {

inline const std::string kRtuPcsFile = "tarn_power_tp55k_rtu.xml";
inline const std::string kTcpMeterFile = "tarn_meter_tm3t_tcp.xml";
inline const std::string kAsciiSensorFile = "tarn_sensor_ir2_ascii.xml";

inline std::string DeviceFixture(const std::string& name)
{
    return FixturePath("devices/" + name);
}

// The definition of a fixture file, loaded as a channel loads it.
inline std::shared_ptr<DeviceOperation> LoadFixture(const std::string& name, const std::string& key = "0103")
{
    return DeviceOperationFactory::CreateDeviceOperation(key, DeviceFixture(name));
}

// The definition in a text of one "lggrdev:Devices" document body.
inline std::shared_ptr<DeviceOperation> LoadText(const TempDir& dir, const std::string& body,
                                                 const std::string& file = "definition.xml")
{
    const std::string path = dir / file;
    WriteTextFile(path, "<lggrdev:Devices xmlns:lggrdev=\"urn:tarn:device\">" + body + "</lggrdev:Devices>");
    return DeviceOperationFactory::CreateDeviceOperation("0101", path);
}

// The device-definition folder of the test box, emptied.
inline std::string FreshDeviceXmlFolder()
{
    const std::string folder = FileUtil::GetInstance()->GetDeviceXmlDirectory();
    Poco::File directory(folder);
    if (directory.exists()) {
        directory.remove(true);
    }
    directory.createDirectories();
    return folder;
}

// The frame bytes of a request block (after its 2-byte length).
inline std::vector<unsigned char> FrameOf(const std::shared_ptr<ByteDataHolder>& block)
{
    if (!block || block->size < 2) {
        return {};
    }
    size_t count = static_cast<size_t>(block->data[0]) | (static_cast<size_t>(block->data[1]) << 8);
    count = std::min(count, block->size - 2);
    return std::vector<unsigned char>(block->data + 2, block->data + 2 + count);
}

// The names of a variable list as "[a,b]"; "null" when there is none.
inline std::string Names(const VariableList* list)
{
    if (list == nullptr) {
        return "null";
    }
    std::string text;
    for (const auto& variable : *list) {
        text += (text.empty() ? "" : ",") + variable->GetName();
    }
    return "[" + text + "]";
}

} // namespace test
} // namespace tarn
