#include "device_controller_support.h"

#include "rs485/device/communication_error_rate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using Frame = std::vector<unsigned char>;

Frame RtuRead(size_t dataBytes)
{
    Frame frame = {0x01, 0x03, static_cast<unsigned char>(dataBytes)};
    for (size_t i = 0; i < dataBytes; ++i) {
        frame.push_back(static_cast<unsigned char>(i));
    }
    return WithCrc(frame);
}

Frame TcpRead(size_t dataBytes)
{
    Frame frame = {0x00, 0x01, 0x00, 0x00, 0x00, static_cast<unsigned char>(3 + dataBytes), 0x01, 0x03,
                   static_cast<unsigned char>(dataBytes)};
    for (size_t i = 0; i < dataBytes; ++i) {
        frame.push_back(static_cast<unsigned char>(0x40 + i));
    }
    return frame;
}

enum class Shape { kEmpty, kShort, kLong, kRight };

const char* ShapeName(Shape shape)
{
    switch (shape) {
    case Shape::kEmpty:
        return "empty slot";
    case Shape::kShort:
        return "short data";
    case Shape::kLong:
        return "long data";
    default:
        return "right length";
    }
}

struct Protocol
{
    std::string name;
    std::string file;
    int operationId;
    std::function<Frame(Shape)> reply;
};

// Every protocol and reply shape: only the reply of
// the length asked for is a good exchange; every other one is a failed
// exchange (one error counted, the state's communication-error handling),
// so a device whose slot stays empty gets its error after the waiting time.
TEST(RS485DeviceControllerReplyLengthTest, OnlyTheLengthAskedForIsAGoodExchange)
{
    const std::vector<Protocol> protocols = {
        {"RTU read", kRtuPcsFile, 1,
         [](Shape shape) {
             return shape == Shape::kShort ? RtuRead(18) : shape == Shape::kLong ? RtuRead(22) : RtuRead(20);
         }},
        {"TCP read", kTcpMeterFile, 1,
         [](Shape shape) {
             return shape == Shape::kShort ? TcpRead(6) : shape == Shape::kLong ? TcpRead(10) : TcpRead(8);
         }},
        // The text protocol's data has no fixed length: its frame walk and
        // check code judge the shape.
        {"ASCII read", kAsciiSensorFile, 1,
         [](Shape shape) {
             Frame frame = AsciiReply("01", "812,23.5,0");
             if (shape == Shape::kShort) {
                 frame.resize(frame.size() - 4);
             } else if (shape == Shape::kLong) {
                 frame.insert(frame.end() - 3, {'0', '1'});
             }
             return frame;
         }},
    };
    for (const auto& protocol : protocols) {
        for (Shape shape : {Shape::kEmpty, Shape::kShort, Shape::kLong, Shape::kRight}) {
            const std::string where = protocol.name + ", " + ShapeName(shape);
            Device device(LoadFixture(protocol.file));
            device.controller->GetCurrentOperation()->Set(protocol.operationId, false);
            const RequestSlot request = device.Ask();
            ASSERT_EQ(request[0], 1) << where;
            Frame frame = shape == Shape::kEmpty ? Frame() : protocol.reply(shape);
            device.state.events.clear();
            test::LogCapture capture;
            device.controller->ReceiveData(ReplySlot(frame).data(), TimeStamp::Now());
            const auto counts = device.controller->GetCommunicationErrorRate()->GetCounts();
            EXPECT_EQ(counts.total, 1u) << where;
            if (shape == Shape::kRight) {
                EXPECT_EQ(counts.successes, 1u) << where;
                EXPECT_EQ(device.state.Events().rfind("OnReceiveSuccess", 0), 0u) << where << ": " << device.state.Events();
                EXPECT_TRUE(device.controller->HasReceivedData()) << where;
                continue;
            }
            EXPECT_EQ(counts.errors, 1u) << where;
            EXPECT_EQ(device.state.Events().rfind("OnCommunicationError:", 0), 0u) << where << ": " << device.state.Events();
            EXPECT_EQ(device.state.Events().find("OnReceiveSuccess"), std::string::npos) << where;
            EXPECT_FALSE(device.controller->HasReceivedData()) << where;
            // The same operation is asked again in the next cycle.
            EXPECT_EQ(device.Ask()[0], 1) << where;
        }
    }
}

// A device whose replies keep coming back empty gets one communication-error
// report once the failures have lasted its waiting time, and its recovery
// once the good replies have lasted it: the escalation of the Logging state,
// driven by the empty slots alone.
TEST(RS485DeviceControllerReplyLengthTest, EmptySlotsRaiseTheErrorAfterTheWaitingTimeAndAGoodReplyRecovers)
{
    ReplyClock clock;
    RecordOptions options;
    options.waitingTimeMs = 60000;
    Device device(LoadFixture(kTcpMeterFile), options);
    device.state.escalates = true;
    const Slot empty = ReplySlot({});
    device.Cycle(empty, clock.At(0));
    device.Cycle(empty, clock.At(30));
    EXPECT_EQ(device.state.Events().find("Reported"), std::string::npos) << device.state.Events();
    EXPECT_FALSE(device.controller->GetDeviceError()->IsRaised());
    device.Cycle(empty, clock.At(61));
    EXPECT_NE(device.state.Events().find("OnCommunicationError:32,Reported"), std::string::npos)
        << device.state.Events();
    EXPECT_TRUE(device.controller->GetDeviceError()->IsRaised());
    EXPECT_EQ(device.controller->GetDeviceError()->GetErrorName(), "LengthError");
    device.state.events.clear();
    device.Cycle(ReplySlot(TcpRead(8)), clock.At(70));
    device.Cycle(ReplySlot(TcpRead(8)), clock.At(131));
    EXPECT_NE(device.state.Events().find("OnReceiveSuccess,Recovered"), std::string::npos) << device.state.Events();
    EXPECT_FALSE(device.controller->GetDeviceError()->IsRaised());
}

} // namespace
} // namespace test
} // namespace tarn
