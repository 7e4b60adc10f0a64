/*
 * Checks what a serial read and a scan hand on to their callers. The serial test puts a
 * StateDevice through one reply, or none, lets the GetSerial state turn it into a serial result,
 * and compares the serial, the status and the debug line. The scan tests build RS485DeviceScanInfo
 * objects directly, without an exchange, and compare the list of texts they produce. The
 * definitions are loaded before the tables, because the rows refer to them.
 */
#include "state_test_support.h"

#include "rs485/device/rs485_device_scan_info.h"
#include "rs485/device/rs485_device_serial_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

using StateResultsTest = DeviceStateTest;

// An empty part in the middle still gets its bar, so a missing serial shows as two bars in a row:
// {"1.2", "", "PCS"} gives "1.2||PCS". An empty first part leaves no trace, as the bar depends on
// the text so far.
std::string Joined(const std::vector<std::string>& texts)
{
    std::string text;
    for (const auto& part : texts) {
        text += (text.empty() ? "" : "|") + part;
    }
    return text;
}

// What the GetSerial state makes of a good reply, by what the device's
// definition offers.
TEST_F(StateResultsTest, SerialFromAGoodReply)
{
    TempDir dir;
    std::string text = ReadTextFile(FixturePath("devices/" + kRtuPcsFile));
    const std::string stringType = "Type=\"string\" Name=\"SerialNumber\"";
    // Only the declared type of the variable changes, so the same serial reply is still accepted
    // but its value is no longer a text. If the fixture lost this attribute pair, find would give
    // npos and replace would throw, so the row cannot pass on an unchanged definition.
    text.replace(text.find(stringType), stringType.size(), "Type=\"uint16\" Name=\"SerialNumber\"");
    ASSERT_TRUE(WriteTextFile(dir / "number_serial.xml", text));
    const auto numberSerial = DeviceOperationFactory::CreateDeviceOperation("0101", dir / "number_serial.xml");
    ASSERT_TRUE(numberSerial);

    // Without a serial operation the reply is taken in Logging and then
    // handed to GetSerial; without a reply GetSerial sees no condition.
    struct Row
    {
        std::string what;
        std::shared_ptr<DeviceOperation> definition;
        std::string from;
        // False means that nothing is asked or answered, so slot goes unused in that row.
        bool reply;
        Slot slot;
        std::string serial;
        int status;
        std::string line;
    };
    const std::vector<Row> rows = {
        {"serial read", LoadFixture(kRtuPcsFile), "GetSerial", true, PcsSerialReply(), "TP55K001", 0,
         "Serial is [TP55K001]"},
        {"no response condition", LoadFixture(kRtuPcsFile), "GetSerial", false, Slot{}, "", 4,
         "ResponseCondition is nullptr."},
        {"no SerialNumber variable", LoadFixture(kTcpMeterFile), "Logging", true, MeterGood(), "", 0,
         "VariableInfo SerialNumber is not exist."},
        {"SerialNumber not a text", numberSerial, "GetSerial", true, PcsSerialReply(), "", 0,
         "VariableInfo is not String."},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(std::to_string(i) + " " + row.what);
        StateDevice device(row.definition, StateNamed(row.from));
        LogCapture log;
        if (row.reply) {
            // The request has to go out first, as the reply answers the operation just asked.
            ASSERT_NE(device.Ask(), -1);
            device.Reply(row.slot);
        }
        // A device that started in GetSerial has already made its result inside Reply. The other
        // rows call the state by hand: the meter's reply was handled by Logging, and the row
        // without a reply has nothing else to trigger the state.
        if (!row.reply || row.from != "GetSerial") {
            RS485DeviceStateGetSerial::GetInstance()->OnReceiveSuccess(*device.controller);
        }
        const auto result = device.controller->GetSerialResult();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->GetSerial(), row.serial);
        // A status of 0 does not promise a serial: the meter and the number variant both end with
        // 0 and an empty text. Only the row without a response condition gives 4.
        EXPECT_EQ(result->GetStatus(), row.status);
        EXPECT_TRUE(log.Contains("[DEBUG] RS485DeviceStateGetSerial " + row.line)) << log.Text();
    }
}

TEST(RS485DeviceScanInfoTest, ResultList)
{
    TempDir dir;
    const auto pcs = LoadFixture(kRtuPcsFile);
    const auto noModel = LoadText(dir,
                                  "<lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>PCS</lggrdev:Type>"
                                  "<lggrdev:Manufacturer>Tarn Power</lggrdev:Manufacturer>"
                                  "<lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode></lggrdev:DeviceInfo></lggrdev:Device>");
    ASSERT_TRUE(pcs && noModel);
    struct Row
    {
        std::string what;
        // A plain pointer into a definition held by pcs or noModel, both of which outlive the
        // table; null stands for a scan without an identity.
        const DeviceInfo* info;
        int code;
        std::string serial;
        // What the list holds before the call. The "x" tells appending from emptying: it survives
        // in "x|FAILURE|1" but is gone where code 0 meets an empty model.
        std::vector<std::string> before;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"identified", pcs->GetDeviceInfo(), 0, "", {},
         "SUCCESS|Tarn Power|TP-55K|1.2||PCS|Hybrid"},
        {"identified with its serial, appended", pcs->GetDeviceInfo(), 0, "TP55K001", {"x"},
         "x|SUCCESS|Tarn Power|TP-55K|1.2|TP55K001|PCS|Hybrid"},
        {"no device answered", nullptr, 1, "", {"x"}, "x|FAILURE|1"},
        {"no reply, the identity not shown", pcs->GetDeviceInfo(), 4, "", {}, "FAILURE|4"},
        {"no definition found", nullptr, 5, "", {}, "FAILURE|5"},
        {"code 0 with an empty model: the list emptied", noModel->GetDeviceInfo(), 0, "", {"x"}, "FAILURE|5"},
        {"code 0 without identity", nullptr, 0, "", {}, "FAILURE|5"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        RS485DeviceScanInfo info(row.info, row.code);
        if (!row.serial.empty()) {
            info.SetSerial(row.serial);
        }
        // The code stays as given even where the list says otherwise: code 0 without an identity
        // still reads 0 here, while its list becomes "FAILURE|5".
        EXPECT_EQ(info.GetResult(), row.code) << i;
        std::vector<std::string> list = row.before;
        info.ToResultList(list);
        EXPECT_EQ(Joined(list), row.expected) << i << " " << row.what;
    }
}

// CopyFromDeviceInfo keeps a serial number already set.
TEST(RS485DeviceScanInfoTest, CopyKeepsTheSerial)
{
    const auto pcs = LoadFixture(kRtuPcsFile);
    ASSERT_TRUE(pcs);
    // Starts without an identity, so the manufacturer and model checked below can only come from
    // the copy.
    RS485DeviceScanInfo info(nullptr, 0);
    info.SetSerial("TP55K001");
    info.CopyFromDeviceInfo(*pcs->GetDeviceInfo());
    EXPECT_EQ(info.GetSerial(), "TP55K001");
    EXPECT_EQ(info.GetManufacturer(), "Tarn Power");
    std::vector<std::string> list;
    EXPECT_TRUE(info.AppendSuccessList(list));
    EXPECT_EQ(Joined(list), "SUCCESS|Tarn Power|TP-55K|1.2|TP55K001|PCS|Hybrid");
}

} // namespace
} // namespace test
} // namespace tarn
