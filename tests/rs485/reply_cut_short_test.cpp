#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "acquisition/summary_device.h"
#include "rs485/channel_test_support.h"
#include "rs485/device/communication_error_rate.h"
#include "rs485/rs485_access_request.h"

namespace tarn {
namespace test {
namespace {

using rs485d::DeviceFault;
using rs485d::ExchangeFault;

constexpr int kSlotStart = 68;
constexpr int kSlotSize = 441;

// The devices of the fixture plant (tests/fixtures/rs485d/plant.xml), each
// on its own channel controller.
struct PlantDevice
{
    const char* name;
    std::string fixture;
    int channel;
    int address;
    int baudCode;
};

const PlantDevice kRtu = {"RTU PCS", kRtuPcsFixture, 1, 1, kSerialBaudCode};
const PlantDevice kTcp = {"TCP meter", kTcpMeterFixture, 2, 1, kNetworkBaudCode};
const PlantDevice kCsv = {"ASCII comma-separated sensor", kAsciiSensorFixture, 3, 5, kSerialBaudCode};
const PlantDevice kFixed = {"ASCII fixed-width sensor", "tarn_sensor_fw6_ascii.xml", 3, 6, kSerialBaudCode};

int SlotOf(const PlantDevice& device)
{
    return kSlotStart + (device.address - 1) * kSlotSize;
}

struct Row
{
    std::string what;
    PlantDevice device;
    // A cut text reply (device fault cut-data), or the daemon closing after
    // that many bytes of its block (exchange fault close-after); neither for
    // the good exchange.
    int cutCharacters;
    int blockBytes;
    // The debug line that names the failure.
    std::string line;
};

// A reply cut short made values from what the device never sent: an ASCII
// fixed-width data part short of its fields or a delimited one short of a
// field (with a right check code) was decoded, and a reply block cut short
// was zero-filled and decoded. Each is now one failed access of the device,
// counted and reported as LengthError, and makes no value; the whole
// exchange beside it is one good access.
TEST(ReplyCutShortTest, ACutReplyOrBlockIsOneFailedAccessAndNoValue)
{
    const std::string shortData = "could not get expected data length.";
    const std::string cutSlot = "Reply slot cut short by the daemon.";
    const std::vector<Row> rows = {
        {"whole replies", kFixed, 0, 0, ""},
        {"whole replies", kCsv, 0, 0, ""},
        {"whole replies", kRtu, 0, 0, ""},
        {"whole replies", kTcp, 0, 0, ""},
        {"fixed-width data 1 character short", kFixed, 1, 0, shortData},
        {"fixed-width data 2 characters short", kFixed, 2, 0, shortData},
        {"fixed-width data 4 characters short", kFixed, 4, 0, shortData},
        {"fixed-width data a whole field short", kFixed, 8, 0, shortData},
        {"delimited data a field short", kCsv, 2, 0, shortData},
        {"block cut at 68 bytes", kRtu, 0, 68, cutSlot},
        {"block cut at 68 bytes", kTcp, 0, 68, cutSlot},
        {"block cut at 68 bytes", kFixed, 0, 68, cutSlot},
        {"block cut at 100 bytes", kRtu, 0, 100, cutSlot},
        {"block cut at 100 bytes", kTcp, 0, 100, cutSlot},
        {"block cut at 100 bytes", kFixed, 0, 100, cutSlot},
        {"block cut inside the frame", kRtu, 0, SlotOf(kRtu) + 3 + 10, cutSlot},
        {"block cut inside the frame", kTcp, 0, SlotOf(kTcp) + 3 + 10, cutSlot},
        {"block cut inside the frame", kFixed, 0, SlotOf(kFixed) + 3 + 20, cutSlot},
        {"block cut after the frame, inside the slot", kTcp, 0, SlotOf(kTcp) + 200, cutSlot},
        {"block cut after the device's slot", kFixed, 0, SlotOf(kFixed) + kSlotSize, ""},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const std::string where = std::to_string(i) + ": " + row.device.name + ", " + row.what;
        SCOPED_TRACE(where);
        DaemonStandIn daemon;
        if (row.cutCharacters > 0) {
            DeviceFault fault;
            fault.kind = DeviceFault::Kind::CutData;
            fault.value = row.cutCharacters;
            ASSERT_TRUE(daemon->SetDeviceFault(row.device.channel, row.device.address, fault));
        }
        if (row.blockBytes > 0) {
            daemon->AddExchangeFault(
                MakeExchangeFault(ExchangeFault::Kind::CloseAfter, row.blockBytes, row.device.channel));
        }
        const auto definition = LoadDefinition(row.device.fixture);
        ASSERT_TRUE(definition);
        RecordingState state;
        state.decodes = true;
        RecordOptions options = At(row.device.address, 1);
        options.unitId = 1;
        RS485ChannelController controller(MakeChannel(row.device.channel, row.device.baudCode, {{definition, options}}));
        auto owned = std::make_unique<CountingMode>(&state, false, 1);
        CountingMode& mode = *owned;
        controller.SetChannelState(std::move(owned));
        LogCapture log(0);
        controller.Start();
        EXPECT_TRUE(WaitUntil([&] { return mode.ends >= 1; }));
        controller.Stop();

        RS485DeviceController& device = *controller.GetDeviceControllers()->front();
        const auto counts = device.GetCommunicationErrorRate()->GetCounts();
        const bool good = row.line.empty();
        EXPECT_EQ(counts.total, 1u);
        EXPECT_EQ(counts.successes, good ? 1u : 0u);
        EXPECT_EQ(counts.errors, good ? 0u : 1u);
        EXPECT_EQ(device.HasReceivedData(), good) << state.Events();
        EXPECT_EQ(device.GetSummaryDevice()->SnapshotData().empty(), !good) << "values made";
        if (good) {
            EXPECT_NE(state.Events().find("OnReceiveSuccess"), std::string::npos) << state.Events();
            continue;
        }
        EXPECT_NE(state.Events().find("OnCommunicationError:32"), std::string::npos) << state.Events();
        EXPECT_EQ(state.Events().find("OnReceiveSuccess"), std::string::npos) << state.Events();
        EXPECT_TRUE(log.Contains("[" + device.GetPhysicalId() + "] " + row.line)) << log.Text();
    }
}

} // namespace
} // namespace test
} // namespace tarn
