#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fault_table.h"
#include "simulated_device.h"

namespace tarn {
namespace rs485d {

// The simulated devices behind the daemon, by channel and RS485 address,
// and the faults they start with. Read from a plant file:
//
//   <Plant>
//     <Channel number="1">
//       <ModbusRtu address="1" slave="1">
//         <Registers table="holding" start="100">2300 52 0x1F</Registers>
//         <Fault kind="silence" times="2"/>
//       </ModbusRtu>
//       <ModbusTcp address="2" unit="1"> ... </ModbusTcp>
//       <Ascii address="5" check="BCC-2" trailer="\x03" id="01">
//         <Exchange request="\x0201RD" reply="\x0201812,23.5,0"/>
//       </Ascii>
//     </Channel>
//     <ExchangeFault kind="delay" ms="50" channel="1" times="1"/>
//   </Plant>
//
// Texts of frames take \xNN for any byte and \\ for a backslash.
class Plant
{
public:
    // Empty with a message in error when the file cannot be read or says
    // something the stand-in does not know.
    static std::unique_ptr<Plant> Load(const std::string& path, std::string& error);
    static std::unique_ptr<Plant> Parse(const std::string& text, std::string& error);

    // False when the address is taken or outside 1 to 31.
    bool AddDevice(int channel, int address, std::unique_ptr<SimulatedDevice> device, std::string& error);
    SimulatedDevice* Find(int channel, int address) const;
    // The faults of the file (device faults and exchange faults).
    const FaultTable& InitialFaults() const { return faults_; }
    size_t DeviceCount() const { return devices_.size(); }

    // The faults of a control file (root "Faults", children "DeviceFault"
    // with channel and address, and "ExchangeFault"); false with a message
    // when it says something unknown.
    bool ParseFaults(const std::string& text, FaultTable& faults, std::string& error) const;

    // Decodes \xNN and \\ in a frame text.
    static bool DecodeText(const std::string& text, std::vector<uint8_t>& bytes);

private:
    std::map<std::pair<int, int>, std::unique_ptr<SimulatedDevice>> devices_;
    FaultTable faults_;
};

} // namespace rs485d
} // namespace tarn
