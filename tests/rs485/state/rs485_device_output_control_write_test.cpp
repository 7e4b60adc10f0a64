#include "state_test_support.h"

#include "common/device_connection_utility.h"
#include "rs485/device/communication_error_rate.h"
#include "rs485/device/rs485_device_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using Frame = std::vector<unsigned char>;
using OutputControlWriteTest = DeviceStateTest;

// The TCP meter with a one-operation "O-control" sequence: its write of
// that id carries the rate's pass.
std::shared_ptr<DeviceOperation> LoadMeterWithOControl(const TempDir& dir, int operationId)
{
    std::string text = ReadTextFile(FixturePath("devices/" + kTcpMeterFile));
    const std::string operations = "<lggrdev:Operations>";
    text.insert(text.find(operations) + operations.size(),
                "<lggrdev:OperationSequence Mode=\"O-control\" SequenceId=\"2\"><lggrdev:OperationId>" +
                    std::to_string(operationId) + "</lggrdev:OperationId></lggrdev:OperationSequence>");
    const std::string path = dir / ("tarn_meter_o_control_" + std::to_string(++VariantCount()) + ".xml");
    if (!WriteTextFile(path, text)) {
        return nullptr;
    }
    return DeviceOperationFactory::CreateDeviceOperation("0101", path);
}

enum class Shape { kEcho, kOtherCheckCode, kOtherContent, kPrefix, kMissingValueByte, kLong, kException, kEmpty };

struct Case
{
    std::string what;
    Shape shape;
    // 0: a good exchange; else the status the failure counts with.
    int status;
};

// The frame of the request slot (address byte, two length bytes, frame).
Frame RequestFrame(const RequestSlot& request)
{
    const size_t length = static_cast<size_t>(request[1] | (request[2] << 8));
    return Frame(request.begin() + 3, request.begin() + 3 + static_cast<long>(length));
}

// The reply of that shape to a write request, in the protocol's framing: a
// write-single reply echoes the whole frame, a write-multiple one its
// address or unit, function, start and quantity.
Frame WriteReply(const Frame& request, bool tcp, Shape shape)
{
    const size_t header = tcp ? 6 : 0;
    const bool multiple = request[header + 1] == 0x10;
    auto sealed = [tcp](Frame frame) {
        if (tcp) {
            frame[5] = static_cast<unsigned char>(frame.size() - 6);
            return frame;
        }
        return WithCrc(frame);
    };
    // The echo without its check code.
    Frame echo(request.begin(), request.end() - (tcp ? 0 : 2));
    if (multiple) {
        echo.resize(header + 6);
    }
    switch (shape) {
    case Shape::kEcho:
        return sealed(echo);
    case Shape::kOtherCheckCode: {
        Frame frame = sealed(echo);
        frame[frame.size() - 1] ^= 0x5A;
        frame[frame.size() - 2] ^= 0xA5;
        return frame;
    }
    case Shape::kOtherContent:
        echo[header + 5] ^= 0x01;
        return sealed(echo);
    case Shape::kPrefix:
        echo.resize(header + 4);
        return tcp ? sealed(echo) : echo;
    case Shape::kMissingValueByte:
        echo.erase(echo.begin() + static_cast<long>(header + 5));
        return sealed(echo);
    case Shape::kLong:
        echo.push_back(0x00);
        echo.push_back(0x00);
        return sealed(echo);
    case Shape::kException: {
        Frame frame(request.begin(), request.begin() + static_cast<long>(header + 2));
        frame[header + 1] |= 0x80;
        frame.push_back(0x04);
        return sealed(frame);
    }
    case Shape::kEmpty:
        break;
    }
    return Frame();
}

// A rate write of output control, answered in every shape, under Modbus RTU
// and TCP, function 6 and 16: only the device's echo delivers the rate;
// every other reply is a failed exchange, counted in the error rate and in
// the device error's escalation exactly as a failed read is, and the device
// goes back to its logging operations.
TEST_F(OutputControlWriteTest, OnlyTheEchoDeliversTheRateAndEveryOtherReplyIsAFailedExchange)
{
    const std::vector<Case> cases = {
        {"echo", Shape::kEcho, 0},
        {"wrong content", Shape::kOtherContent, RS485DeviceController::kParseErrorStatus},
        {"the first four bytes", Shape::kPrefix, RS485DeviceController::kUnreadableReplyStatus},
        {"a value byte missing", Shape::kMissingValueByte, RS485DeviceController::kUnreadableReplyStatus},
        {"two bytes too many", Shape::kLong, RS485DeviceController::kUnreadableReplyStatus},
        {"exception 04", Shape::kException, RS485DeviceController::kParseErrorStatus},
        {"empty slot", Shape::kEmpty, RS485DeviceController::kUnreadableReplyStatus},
    };
    struct Write
    {
        std::string what;
        bool tcp;
        int operationId;
        int function;
    };
    const std::vector<Write> writes = {
        {"RTU function 6", false, 3, 0x06},
        {"RTU function 16", false, 5, 0x10},
        {"TCP function 6", true, 2, 0x06},
        {"TCP function 16", true, 3, 0x10},
    };
    for (const Write& write : writes) {
        std::vector<Case> rows = cases;
        if (!write.tcp) {
            // The check code alone is not compared.
            rows.push_back({"another check code", Shape::kOtherCheckCode, 0});
        }
        for (const Case& row : rows) {
            SCOPED_TRACE(write.what + ", " + row.what);
            TempDir dir;
            const auto definition = write.tcp ? LoadMeterWithOControl(dir, write.operationId)
                                              : LoadPcsVariant(dir, {write.operationId});
            ASSERT_TRUE(definition);
            ASSERT_NO_FATAL_FAILURE(UseSelfConsumption(true, 60));
            // No waiting time: the first failure is reported.
            StateDevice device(definition, RS485DeviceStateLogging::GetInstance(), 0);
            device.controller->SetOutputRate(40);
            ASSERT_EQ(device.Ask(), write.operationId);
            ASSERT_EQ(device.State(), "OControl");
            const Frame request = RequestFrame(device.request);
            ASSERT_EQ(request[write.tcp ? 7 : 1], write.function);
            device.Reply(ReplySlot(WriteReply(request, write.tcp, row.shape)));

            const auto counts = device.controller->GetCommunicationErrorRate()->GetCounts();
            const RS485DeviceError* error = device.controller->GetDeviceError();
            EXPECT_EQ(device.State(), "Logging");
            EXPECT_EQ(counts.total, 1u);
            if (row.status == 0) {
                EXPECT_EQ(counts.successes, 1u);
                EXPECT_EQ(device.controller->GetOutputRate(), 60);
                EXPECT_FALSE(error->IsRaised());
                continue;
            }
            EXPECT_EQ(counts.errors, 1u);
            EXPECT_EQ(device.controller->GetOutputRate(), 40) << "not delivered";
            EXPECT_TRUE(error->IsRaised());
            EXPECT_EQ(error->GetErrorName(), DeviceConnectionUtility::GetErrorName(row.status));
            // The device's own operations come next.
            EXPECT_EQ(device.Ask(), 1);
            EXPECT_EQ(device.State(), "Logging");
        }
    }
}

// A good answer in output control, to the rate write as to a read, counts
// in the device error's escalation as in the device's other states: it ends
// a run of failures, and it counts towards the recovery, after which the
// error checking the device came from has nothing left to wait for.
TEST_F(OutputControlWriteTest, GoodAnswersInOutputControlEndAFailureRunAndCountTowardsTheRecovery)
{
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(UseSelfConsumption(true, 60));
    const auto definition = LoadPcsVariant(dir, {5});
    ASSERT_TRUE(definition);
    {
        SCOPED_TRACE("a failure run");
        const ReplyClock clock;
        StateDevice device(definition, RS485DeviceStateLogging::GetInstance(), 60000);
        device.controller->SetOutputRate(60);
        EXPECT_EQ(device.Cycle(StatusSlot(0x08), clock.At(0)), 1);
        SelfConsumptionControl::GetInstance()->SetOutputRate(40);
        EXPECT_EQ(device.Cycle(PcsWriteReply(), clock.At(30)), 5);
        EXPECT_EQ(device.State(), "Logging");
        // A failure 61 s after the first one, but not after an unbroken run.
        device.Cycle(StatusSlot(0x08), clock.At(61));
        EXPECT_FALSE(device.controller->GetDeviceError()->IsRaised());
        EXPECT_EQ(device.State(), "Logging");
    }
    {
        SCOPED_TRACE("a recovery");
        SelfConsumptionControl::GetInstance()->SetOutputRate(60);
        const ReplyClock clock;
        StateDevice device(definition, RS485DeviceStateLogging::GetInstance(), 60000);
        device.controller->SetOutputRate(60);
        device.Cycle(StatusSlot(0x08), clock.At(0));
        device.Cycle(StatusSlot(0x08), clock.At(61));
        ASSERT_TRUE(device.controller->GetDeviceError()->IsRaised());
        ASSERT_EQ(device.State(), "ConnectionErrorCheck");
        SelfConsumptionControl::GetInstance()->SetOutputRate(40);
        EXPECT_EQ(device.Cycle(PcsWriteReply(), clock.At(70)), 5);
        EXPECT_EQ(device.State(), "ConnectionErrorCheck");
        EXPECT_TRUE(device.controller->GetDeviceError()->IsRaised());
        SelfConsumptionControl::GetInstance()->SetOutputRate(30);
        EXPECT_EQ(device.Cycle(PcsWriteReply(), clock.At(131)), 5);
        EXPECT_FALSE(device.controller->GetDeviceError()->IsRaised());
        EXPECT_EQ(device.State(), "Logging");
    }
}

} // namespace
} // namespace test
} // namespace tarn
