/*
 * Runs an EchonetDeviceController against a node scripted on loopback and checks what its reads
 * leave behind: log lines, summary values, the measurement catalogue, device-log rows and the
 * error state. A typical test puts a definition file in the folder, scripts the node's answer,
 * builds the controller from a settings record naming that file, and then calls BeginCycle and
 * Execute before looking at the results. The order matters: the catalogue can be queried before
 * the first read, so the definition has to be there at construction, and once a cycle is answered
 * Execute does nothing more until the next BeginCycle. Device-log rows are told apart by serial
 * number. The last tests cover the number conversion by itself and the request that runs a list of
 * controllers.
 */
#include <gtest/gtest.h>

#include <Poco/File.h>
#include <Poco/Format.h>

#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "acquisition/measurement_device.h"
#include "acquisition/summary_device.h"
#include "app/runtime/echonet_access_request_callback.h"
#include "common/byte_data_holder.h"
#include "common/file_util.h"
#include "common/xml_node.h"
#include "config/xml_data_channel.h"
#include "database/database_test_support.h"
#include "echonet/echonet_access_request.h"
#include "echonet/echonet_definition_support.h"
#include "echonet/echonet_device_controller.h"
#include "echonet/echonet_device_error.h"
#include "echonet/echonet_logging_info_device.h"
#include "echonet/echonet_variable_utility.h"
#include "support/test_support.h"

namespace tarn {
namespace test {

// Initialised with the file's other globals, so the environment exists before the first test asks
// for a folder. The variable is not read again, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const g_controllerBoxRoot = AddBoxRootEnvironment();

namespace {

using PropertyInfo = EchonetLite::EchonetPropertyInfo;

// The top byte is the class group and the middle byte the class code: 0x027D01 gives the 0x7d in
// the device-log rows, and the solar object below gives 0x79. In decimal 0x027D01 is 163073, the
// number the read errors print after "Device :".
constexpr uint32_t kBatteryEoj = 0x027D01;
constexpr uint32_t kSolarEoj = 0x027901;

// The record of address 1 of channel 4 naming the definition file (without
// ".xml"), with the EPCs not to summarise.
std::shared_ptr<EchonetLoggingInfoDevice> Record(const std::string& file, const std::set<int>& ignored = {},
                                                 int waitingSeconds = 0)
{
    // The ignored EPCs go in as decimal text, so 0xE0 becomes <value>224</value>. An empty set
    // leaves an empty list element.
    std::string ignore;
    for (int epc : ignored) {
        ignore += "<value>" + std::to_string(epc) + "</value>";
    }
    // The record is made by parsing settings text, so it passes the same checks as a configured
    // one. Channel 4 and address 1 give the physical id 0401 that the log expectations look for.
    const XmlNodePtr node = XmlNode::ParseText(
        "<channel no=\"4\"><addressList><address no=\"1\"><deviceId>9</deviceId>"
        "<errorWaitingTime>" + std::to_string(waitingSeconds) + "</errorWaitingTime>"
        "<deviceSettingFile>" + file + "</deviceSettingFile><ignoreMeasurementList>" + ignore +
        "</ignoreMeasurementList></address></addressList></channel>");
    // The shared pointer takes over the parsed channel. The text holds one address, so front() is
    // the record wanted.
    std::shared_ptr<XmlDataChannel> channel(XmlDataChannel::Parse(*node));
    return EchonetLoggingInfoDevice::CreateFromXmlDataAddress(channel, channel->GetAddressList().front());
}

// A definition file of the given property elements in one holder.
void PutText(const std::string& name, const std::string& properties)
{
    // The extension is added here and left out in Record, so both take the same bare name. Call
    // this before building the controller, which has its catalogue ready before the first Execute.
    WriteTextFile(FileUtil::GetInstance()->GetDeviceXmlDirectory() + "/" + name + ".xml",
                  "<lggrdev:EchonetLiteDevices><lggrdev:Device><lggrdev:Properties><lggrdev:G><lggrdev:L>" +
                      properties + "</lggrdev:L></lggrdev:G></lggrdev:Properties></lggrdev:Device>"
                                   "</lggrdev:EchonetLiteDevices>");
}

// The keys are the measurement id followed by the branch number: 301201 on branch 01 is
// "30120101". A set makes the comparison independent of the order of the snapshot.
std::set<std::string> SummaryKeys(const EchonetDeviceController& controller)
{
    std::set<std::string> keys;
    for (const auto& entry : controller.GetSummaryDevice()->SnapshotData()) {
        keys.insert(entry.first);
    }
    return keys;
}

std::string DeviceLogPath()
{
    return FileUtil::GetInstance()->GetEchonetDeviceLogDirectory() + "/read_echonet_device_log.db";
}

// The device log rows of a serial number: "classCode|manufactureCode|epc|value", by epc.
std::string DeviceLog(const std::string& serial)
{
    // No log file counts as no rows, so a test that expects nothing to be logged also holds when
    // nothing has created the database yet.
    if (!FileUtil::Exists(DeviceLogPath())) {
        return "";
    }
    // Selecting by serial number keeps the rows of other tests out, so a test that expects certain
    // rows needs a serial number that no other test logs under.
    return Sqlite(DeviceLogPath(), "SELECT classCode, manufactureCode, epc, value FROM read_echonet_device_log "
                                   "WHERE serialNumber = '" + serial + "' ORDER BY epc");
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". An empty part would match at each position and should not be passed.
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class EchonetDeviceControllerTest : public ::testing::Test
{
protected:
    // Both stock definitions are put back for each test; files written by PutText come on top of
    // them.
    void SetUp() override
    {
        FreshDeviceXmlFolder();
        PutDefinition(kBatteryFile, kBatteryFile);
        PutDefinition(kSolarFile, kSolarFile);
    }
};

TEST_F(EchonetDeviceControllerTest, AGoodReadFeedsSummariesCatalogueAndDeviceLog)
{
    ScriptedDevice device(kSolarEoj, "HouseHoldSolarPowerGeneration", "PV-GOOD");
    // The node sends big-endian values: 01 F4 is 500 W, and 00 00 30 39 is 12345 steps of 0.001
    // kWh. The summary keeps the integer 12345 with three decimal places, while the measurement
    // device holds the scaled 12.345. The device log shows the same bytes reversed, 0xf401 and
    // 0x39300000.
    device.AnswerRead({0xE0, 0xE1}, {Property(0xE0, "01 F4"), Property(0xE1, "00 00 30 39")});
    EchonetDeviceController controller(Record("tarn_solar_ts40"), device.info);
    // Opening a cycle does not count as communication: the answer flag and the access time stay
    // unset until a read succeeds.
    controller.BeginCycle();
    EXPECT_FALSE(controller.HasCommunicated());
    EXPECT_FALSE(controller.GetAccessTime());

    LogCapture log;
    controller.Execute();
    EXPECT_TRUE(log.Contains("EchonetDeviceController SetSummaryData : physicalId[0401] branch_number[01] epc[0xe0] "
                             "mesuarement_id[301201][500.000000][0][W]"))
        << log.Text();
    // Scale and unit come from the read: 0.001kWh is kWh with three places.
    EXPECT_TRUE(log.Contains("epc[0xe1] mesuarement_id[301301][12345.000000][3][kWh]")) << log.Text();
    EXPECT_TRUE(controller.IsAnswered());
    EXPECT_TRUE(controller.HasCommunicated());
    // An assertion that stops the test, because the access time is dereferenced further down.
    ASSERT_TRUE(controller.GetAccessTime());
    EXPECT_EQ((std::set<std::string>{"30120101", "30130101"}), SummaryKeys(controller));
    const auto energy = controller.GetMeasurementDevice()->GetMeasurementValue("01", "301301");
    ASSERT_TRUE(energy);
    EXPECT_DOUBLE_EQ(12.345, energy->GetValue());
    EXPECT_EQ("kWh", energy->GetUnit());
    // Timing 2: both go into the device log, the bytes as the read gives them.
    EXPECT_EQ("0x79|0x0000FE|0xe0|0xf401\n0x79|0x0000FE|0xe1|0x39300000", DeviceLog("PV-GOOD"));
    // The row carries the time of the read itself, so its text has to equal the controller's
    // access time exactly, not just lie near it.
    const std::string time = Sqlite(DeviceLogPath(), "SELECT time FROM read_echonet_device_log WHERE serialNumber = "
                                                     "'PV-GOOD' AND epc = '0xe0'");
    EXPECT_EQ(controller.GetAccessTime()->ToCompactString(), time);

    // Answered in this cycle: the next runs of the cycle pass it over.
    controller.Execute();
    EXPECT_EQ(1U, device.Reads());
    controller.BeginCycle();
    controller.Execute();
    EXPECT_EQ(2U, device.Reads());
}

TEST_F(EchonetDeviceControllerTest, AnIgnoredEpcIsLoggedButNotSummarised)
{
    // The same replies as for the good read, with 0xE0 on the ignore list. Its measurement 301201
    // drops out of the summary, while both device-log rows stay.
    ScriptedDevice device(kSolarEoj, "HouseHoldSolarPowerGeneration", "PV-IGNORE");
    device.AnswerRead({0xE0, 0xE1}, {Property(0xE0, "01 F4"), Property(0xE1, "00 00 30 39")});
    EchonetDeviceController controller(Record("tarn_solar_ts40", {0xE0}), device.info);
    controller.BeginCycle();
    controller.Execute();
    EXPECT_EQ(std::set<std::string>{"30130101"}, SummaryKeys(controller));
    EXPECT_EQ("0x79|0x0000FE|0xe0|0xf401\n0x79|0x0000FE|0xe1|0x39300000", DeviceLog("PV-IGNORE"));
}

TEST_F(EchonetDeviceControllerTest, AnEpcOfTwoDefinitionsIsReadOnceAndLoggedOncePerDefinition)
{
    // 228 is 0xE4 in decimal, so the first two elements define the same EPC, one of them without a
    // measurement id. Timing 1 logs a definition once, where Timing 2 logs it at each read that
    // brings a value.
    PutText("twice", "<P Epc=\"0xE4\" MeasurementId=\"401101\" Timing=\"1\"/><P Epc=\"228\" Timing=\"1\"/>"
                     "<P Epc=\"0xE5\" MeasurementId=\"401102\" Timing=\"1\"/>");
    ScriptedDevice device(kBatteryEoj, "StorageBattery", "SB-TWICE");
    EchonetDeviceController controller(Record("twice"), device.info);
    // 0xE5 is missing from the first replies: the read brings it without
    // value, and it waits for the read that brings one.
    const std::vector<std::string> expected = {"0x7d|0x0000FE|0xe4|0x0a", "0x7d|0x0000FE|0xe4|0x14",
                                               "0x7d|0x0000FE|0xe4|0x14",
                                               "0x7d|0x0000FE|0xe4|0x14\n0x7d|0x0000FE|0xe5|0x28",
                                               "0x7d|0x0000FE|0xe4|0x14\n0x7d|0x0000FE|0xe5|0x28"};
    // Each of the two 0xE4 definitions is used up by one read: the first logs 0x0a, the second
    // overwrites that row with 0x14, and the later 1E is not logged. 0xE5 stays pending through
    // three replies, is logged as 0x28 by the fourth and ignores the 32 of the fifth.
    const std::vector<std::vector<std::string>> replies = {{Property(0xE4, "0A")},
                                                           {Property(0xE4, "14")},
                                                           {Property(0xE4, "1E")},
                                                           {Property(0xE4, "1E"), Property(0xE5, "28")},
                                                           {Property(0xE4, "1E"), Property(0xE5, "32")}};
    // One controller serves all replies, since what is already logged is remembered between
    // cycles. The answer is replaced before the cycle begins, because Execute sends the request at
    // once.
    for (size_t i = 0; i < replies.size(); ++i) {
        device.AnswerRead({0xE4, 0xE5}, replies[i]);
        controller.BeginCycle();
        controller.Execute();
        EXPECT_TRUE(controller.IsAnswered()) << "read " << i;
        EXPECT_EQ(expected[i], DeviceLog("SB-TWICE")) << "read " << i;
    }
    // The count matches the whole request text, so a request naming 0xE4 twice would not be
    // counted here.
    EXPECT_EQ(replies.size(), device.ReadsOf({0xE4, 0xE5}));
}

TEST_F(EchonetDeviceControllerTest, AWideEpcIsReadCutAndMatchesNoValue)
{
    // An EPC is one byte in the request, so 0x1E0 goes out as 0xE0. The reply's 0xE0 is then not
    // equal to the 0x1E0 of the definition, and 401001 gets no value although the node sent 100.
    // The 0xE4 next to it is summarised as usual.
    PutText("wide", "<P Epc=\"0x1E0\" MeasurementId=\"401001\"/><P Epc=\"0xE4\" MeasurementId=\"401101\"/>");
    ScriptedDevice device(kBatteryEoj, "StorageBattery", "SB-WIDE");
    device.AnswerRead({0xE0, 0xE4}, {Property(0xE0, "00 00 00 64"), Property(0xE4, "32")});
    EchonetDeviceController controller(Record("wide"), device.info);
    controller.BeginCycle();
    controller.Execute();
    EXPECT_EQ(1U, device.ReadsOf({0xE0, 0xE4}));
    EXPECT_TRUE(controller.IsAnswered());
    EXPECT_EQ(std::set<std::string>{"40110101"}, SummaryKeys(controller));
}

// A value the device did not give (an empty property of a Get_SNA) or could
// not be converted was summarised as 0.
TEST_F(EchonetDeviceControllerTest, AValueWithoutBytesOrOfTheWrongSizeIsNotSummarised)
{
    // Only 0xE4 has a Timing, so it alone can show up in the device log; the other two are judged
    // by the summary.
    PutText("values", "<P Epc=\"0xE4\" MeasurementId=\"401101\" Timing=\"2\"/>"
                      "<P Epc=\"0xD3\" MeasurementId=\"401201\"/><P Epc=\"0xD4\" MeasurementId=\"401202\"/>");
    // The meter's current is two int16 in four bytes; its unit needs 0xE1.
    PutText("meter_values", "<P Epc=\"0xE7\" MeasurementId=\"501201\" Timing=\"2\"/>"
                            "<P Epc=\"0xE8\" MeasurementId=\"501202\"/><P Epc=\"0xE1\"/>");
    // Each row spoils one value and checks that its neighbours still get through. In the meter row
    // 0xE7 is a four-byte value and is summarised, while the four bytes of 0xE8 do not fit an
    // int16. In the last row 0xE4 is a char of two bytes: it is not summarised, yet it is logged
    // as 0x3233, in the order sent.
    const struct
    {
        const char* what;
        const char* file;
        uint32_t eoj;
        std::vector<uint8_t> codes;
        std::string esv;
        std::vector<std::string> values;
        std::set<std::string> summarised;
        // Text that has to appear in the log for the spoiled value.
        std::string line;
        // The expected device-log rows; empty means that the read must not create one.
        std::string logged;
    } rows[] = {
        {"int16 in four bytes", "meter_values", 0x028801, {0xE7, 0xE8, 0xE1}, "72",
         {Property(0xE7, "00 00 01 F4"), Property(0xE8, "00 0A 00 14"), Property(0xE1, "01")}, {"50120101"},
         "EchonetVariableUtility ConvertToShort : Incorrect size", "0x88|0x0000FE|0xe7|0xf4010000"},
        {"Get_SNA without the first value", "values", kBatteryEoj, {0xE4, 0xD3, 0xD4}, "52",
         {Property(0xE4, ""), Property(0xD3, "00 00 00 64"), Property(0xD4, "00 05")}, {"40120101", "40120201"},
         "SetSummaryData : physicalId[0401] epc[0xe4] has no value; not summarised", ""},
        {"int32 of five bytes", "values", kBatteryEoj, {0xE4, 0xD3, 0xD4}, "72",
         {Property(0xE4, "32"), Property(0xD3, "00 00 00 64 00"), Property(0xD4, "00 05")}, {"40110101", "40120201"},
         "SetSummaryData : physicalId[0401] epc[0xd3] has no value; not summarised", "0x7d|0x0000FE|0xe4|0x32"},
        {"char of two bytes", "values", kBatteryEoj, {0xE4, 0xD3, 0xD4}, "72",
         {Property(0xE4, "32 33"), Property(0xD3, "00 00 00 64"), Property(0xD4, "00 05")}, {"40120101", "40120201"},
         "EchonetVariableUtility ConvertTochar : Incorrect size", "0x7d|0x0000FE|0xe4|0x3233"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        // A serial number per row, so that the log rows of one case cannot satisfy or spoil the
        // next.
        const std::string serial = "SB-VALUES-" + std::to_string(i);
        ScriptedDevice device(rows[i].eoj, "StorageBattery", serial);
        device.AnswerRead(rows[i].codes, rows[i].values, rows[i].esv);
        EchonetDeviceController controller(Record(rows[i].file), device.info);
        controller.BeginCycle();
        LogCapture log;
        controller.Execute();
        // A bad value does not make the read fail: the device answered, and the cycle counts as
        // answered.
        EXPECT_TRUE(controller.IsAnswered()) << "row " << i << " " << rows[i].what;
        EXPECT_EQ(rows[i].summarised, SummaryKeys(controller)) << "row " << i << " " << rows[i].what;
        EXPECT_TRUE(log.Contains(rows[i].line)) << "row " << i << " " << rows[i].what << ": " << log.Text();
        // The device log takes the bytes as they came, and nothing for a
        // property without value.
        EXPECT_EQ(rows[i].logged, DeviceLog(serial)) << "row " << i << " " << rows[i].what;
    }
}

// A read that brought a property without value (Get_SNA, a value of a size
// the table rejects) overwrote its device-log row with "0x"; a once-logged
// property whose first read had no value was never logged.
TEST_F(EchonetDeviceControllerTest, DeviceLogRowsKeepTheValueReadLast)
{
    // 0xE4 is logged at each read with a value, 0xE5 once.
    PutText("last", "<P Epc=\"0xE4\" MeasurementId=\"401101\" Timing=\"2\"/>"
                    "<P Epc=\"0xE5\" MeasurementId=\"401102\" Timing=\"1\"/>");
    // The rows are successive reads of one device, so their order matters. 0xE4 goes 0x0a,
    // unchanged, 0x0a0b, 0x14, 0x1e, unchanged. 0xE5 has no row for three reads, gets 0x28 from
    // the fourth and keeps it when the fifth brings 32.
    const struct
    {
        const char* what;
        std::string esv;
        std::vector<std::string> values;
        const char* logged;
    } reads[] = {
        {"0xE5 without value", "52", {Property(0xE4, "0A"), Property(0xE5, "")}, "0x7d|0x0000FE|0xe4|0x0a"},
        {"Get_SNA", "52", {Property(0xE4, ""), Property(0xE5, "")}, "0x7d|0x0000FE|0xe4|0x0a"},
        // A character value is taken as long as the node sent it.
        {"character value of another size", "72", {Property(0xE4, "0A 0B"), Property(0xE5, "")},
         "0x7d|0x0000FE|0xe4|0x0a0b"},
        {"both with values", "72", {Property(0xE4, "14"), Property(0xE5, "28")},
         "0x7d|0x0000FE|0xe4|0x14\n0x7d|0x0000FE|0xe5|0x28"},
        {"0xE5 logged once", "72", {Property(0xE4, "1E"), Property(0xE5, "32")},
         "0x7d|0x0000FE|0xe4|0x1e\n0x7d|0x0000FE|0xe5|0x28"},
        {"Get_SNA again", "52", {Property(0xE4, ""), Property(0xE5, "")},
         "0x7d|0x0000FE|0xe4|0x1e\n0x7d|0x0000FE|0xe5|0x28"},
    };
    // Device and controller live outside the loop: the once-logged state of 0xE5 and the rows
    // already written have to carry over from read to read.
    ScriptedDevice device(kBatteryEoj, "StorageBattery", "SB-LAST");
    EchonetDeviceController controller(Record("last"), device.info);
    for (size_t i = 0; i < sizeof reads / sizeof reads[0]; ++i) {
        device.AnswerRead({0xE4, 0xE5}, reads[i].values, reads[i].esv);
        controller.BeginCycle();
        controller.Execute();
        EXPECT_TRUE(controller.IsAnswered()) << "read " << i << " " << reads[i].what;
        EXPECT_EQ(reads[i].logged, DeviceLog("SB-LAST")) << "read " << i << " " << reads[i].what;
    }
}

TEST_F(EchonetDeviceControllerTest, FailedReadsCountPerReadAndCyclesPerCycle)
{
    PutText("rate", "<P Epc=\"0xE4\" MeasurementId=\"401101\"/>");
    ScriptedDevice device(kBatteryEoj, "StorageBattery", "SB-RATE");
    EchonetDeviceController controller(Record("rate"), device.info);
    LogCapture log;
    controller.BeginCycle();
    // No answer is scripted yet, so each run fails. A failed run leaves the cycle unanswered, and
    // so all three runs go out to the node, unlike those after a good read.
    for (int i = 0; i < 3; ++i) {
        controller.Execute();
    }
    EXPECT_FALSE(controller.IsAnswered());
    EXPECT_FALSE(controller.HasCommunicated());
    // Waiting time 0: the first failure reports "TimeOut", the later ones nothing.
    EXPECT_TRUE(controller.GetDeviceError()->IsTimeOutRaised());
    // The same node starts to answer, and the next good read closes the open TimeOut error and
    // logs its recovery.
    device.AnswerRead({0xE4}, {Property(0xE4, "32")});
    controller.BeginCycle();
    controller.Execute();
    EXPECT_FALSE(controller.GetDeviceError()->IsTimeOutRaised());
    // The first call reports the rates and clears the counters. The second has no reads and no
    // cycles to divide by and still has to print 0.000000.
    controller.WriteErrorRate(TimeStamp::Now());
    controller.WriteErrorRate(TimeStamp::Now());
    const std::string text = log.Text();
    // Each failed read writes its own line, while the error raised from them is detected once and
    // recovered once.
    EXPECT_EQ(3U, Count(text, "EchonetDeviceController [0401]GetProperty Error   Device : 163073")) << text;
    EXPECT_EQ(1U, Count(text, "[0401] Communication error detect. error level[7] error code[TimeOut]")) << text;
    EXPECT_EQ(1U, Count(text, "[0401] Communication error recover detect. error level[7] error code[TimeOut]"))
        << text;
    // Four reads, three failed; two cycles, one answered. Then the counters start again.
    EXPECT_TRUE(Contains(text, "PhysicalId:[0401] ErrorRate:[0.750000] SystemErrorRate:[0.500000]")) << text;
    EXPECT_TRUE(Contains(text, "PhysicalId:[0401] ErrorRate:[0.000000] SystemErrorRate:[0.000000]")) << text;
}

// Fault: the values of another device that had taken the device's address
// were summarised under the device's physical id.
TEST_F(EchonetDeviceControllerTest, AReplyOfAnotherDeviceIsAFailedReadLoggedOnce)
{
    PutText("other", "<P Epc=\"0xE4\" MeasurementId=\"401101\" Timing=\"2\"/>");
    ScriptedDevice device(kBatteryEoj, "StorageBattery", "SB-OWN");
    EchonetDeviceController controller(Record("other"), device.info);
    // Both sides of the refusal line show the same identification number, because AnswerReadAs
    // sends the device's own by default. The serial number alone differs, and that is enough to
    // refuse the reply.
    const std::string id = "IdentificationNumber[" + device.info->identificationNumber + "]";
    const std::string refused = "EchonetDeviceController [0401]Reply of another device refused. Address[127.0.0.2] "
                                "ManufactureCode[0x0000FE] SerialNumber[SB-OTHER] " + id +
                                " expected SerialNumber[SB-OWN] " + id;
    {
        LogCapture log;
        // The scripted answer stays in place, so one call serves all six runs below.
        device.AnswerReadAs("SB-OTHER", {0xE4}, {Property(0xE4, "33")});
        // Two cycles of three runs give six failed reads. The refusal line comes once for all of
        // them: neither a further run nor a new cycle repeats it.
        for (int cycle = 0; cycle < 2; ++cycle) {
            controller.BeginCycle();
            for (int i = 0; i < 3; ++i) {
                controller.Execute();
            }
        }
        EXPECT_FALSE(controller.IsAnswered());
        EXPECT_FALSE(controller.HasCommunicated());
        EXPECT_TRUE(controller.GetDeviceError()->IsTimeOutRaised());
        // A refused reply leaves no trace in the results: no summary value and no log row, not
        // even under the other device's serial number.
        EXPECT_TRUE(SummaryKeys(controller).empty());
        EXPECT_EQ("", DeviceLog("SB-OTHER"));
        const std::string text = log.Text();
        EXPECT_EQ(6U, Count(text, "EchonetDeviceController [0401]GetProperty Error   Device : 163073")) << text;
        EXPECT_EQ(1U, Count(text, refused)) << text;
        EXPECT_FALSE(Contains(text, "SetSummaryData : physicalId[0401]")) << text;
    }

    // The device itself answers again; a later reply of the other one is
    // logged once more.
    LogCapture log;
    // The scope above ended the first capture, so the counts below start from zero. 0x32 is 50 and
    // 0x33 is 51, which tells in the log whose value was summarised.
    device.AnswerRead({0xE4}, {Property(0xE4, "32")});
    controller.BeginCycle();
    controller.Execute();
    EXPECT_TRUE(controller.IsAnswered());
    EXPECT_FALSE(controller.GetDeviceError()->IsTimeOutRaised());
    EXPECT_EQ((std::set<std::string>{"40110101"}), SummaryKeys(controller));
    device.AnswerReadAs("SB-OTHER", {0xE4}, {Property(0xE4, "33")});
    controller.BeginCycle();
    controller.Execute();
    // A second run in the same cycle, to show that the repeated refusal adds no second line.
    controller.Execute();
    const std::string text = log.Text();
    EXPECT_EQ(1U, Count(text, refused)) << text;
    EXPECT_TRUE(Contains(text, "epc[0xe4] mesuarement_id[401101][50.000000]")) << text;
    EXPECT_FALSE(Contains(text, "mesuarement_id[401101][51.000000]")) << text;
    EXPECT_EQ("", DeviceLog("SB-OTHER"));
}

// A reply in which the device gives no identification number (Get_SNA,
// 0x83 with PDC 0) is refused as well, but no other device answered: it is
// logged as the missing identification, once until the device answers.
TEST_F(EchonetDeviceControllerTest, AReplyWithoutTheDevicesIdentificationIsRefusedWithItsOwnLine)
{
    PutText("unidentified", "<P Epc=\"0xE4\" MeasurementId=\"401101\" Timing=\"2\"/>");
    ScriptedDevice device(kBatteryEoj, "StorageBattery", "SB-OWN");
    EchonetDeviceController controller(Record("unidentified"), device.info);
    LogCapture log;
    // The reply has the right serial number, the right maker code and a value for 0xE4, but its
    // 0x83 is empty. That alone is enough to refuse it.
    device.AnswerReadAs("SB-OWN", {0xE4}, {Property(0xE4, "33")}, "52", "00 00 FE", "");
    for (int i = 0; i < 3; ++i) {
        // Each run has its own cycle, so the single refusal line also shows that BeginCycle does
        // not reset what was already reported.
        controller.BeginCycle();
        controller.Execute();
    }
    EXPECT_FALSE(controller.IsAnswered());
    EXPECT_TRUE(SummaryKeys(controller).empty());
    const std::string text = log.Text();
    EXPECT_EQ(1U, Count(text, "EchonetDeviceController [0401]Reply without the device's identification refused. "
                              "Address[127.0.0.2] expected IdentificationNumber[" +
                                  device.info->identificationNumber + "]"))
        << text;
    EXPECT_FALSE(Contains(text, "another device")) << text;
    EXPECT_EQ(3U, Count(text, "EchonetDeviceController [0401]GetProperty Error   Device : 163073")) << text;
}

// Fault: one flag for both causes kept the log saying "no identification"
// while another device answered at the address. A refusal is logged again
// when its cause or the answering device changes, once while they stay.
TEST_F(EchonetDeviceControllerTest, ARefusalIsLoggedOncePerCauseAndAnsweringDevice)
{
    PutText("causes", "<P Epc=\"0xE4\" MeasurementId=\"401101\"/>");
    ScriptedDevice device(kBatteryEoj, "StorageBattery", "SB-OWN");
    EchonetDeviceController controller(Record("causes"), device.info);
    const std::string ownId = ScriptedDevice::kIdentificationHex;
    // Differs from the device's own number in the last digit only, so the comparison has to cover
    // the whole number.
    const std::string otherId = "FE0000FE54415242000000000000000002";
    const std::string unidentified = "EchonetDeviceController [0401]Reply without the device's identification "
                                     "refused. Address[127.0.0.2] expected IdentificationNumber[0x" + ownId + "]";
    // Builds the line expected for a foreign device. The maker code is passed here without spaces
    // ("000077"), while the step gives it as the hex bytes to send ("00 00 77").
    const auto other = [&ownId](const std::string& maker, const std::string& serial, const std::string& id) {
        return "EchonetDeviceController [0401]Reply of another device refused. Address[127.0.0.2] "
               "ManufactureCode[0x" + maker + "] SerialNumber[" + serial + "] IdentificationNumber[0x" + id +
               "] expected SerialNumber[SB-OWN] IdentificationNumber[0x" + ownId + "]";
    };
    struct Step
    {
        std::string what;
        std::string serial;
        std::string maker;
        std::string identification; // empty: without one (Get_SNA)
        std::string line;           // the refusal line of the read, empty for none
    };
    // The steps build on each other: a line is expected where the cause or the answering device
    // differs from the step before. Serial number, maker code and identification number are
    // changed one at a time, so each is shown to count by itself. The good read clears the memory,
    // which is why the same missing identification is reported again after it.
    const std::vector<Step> steps = {
        {"no identification", "SB-OWN", "00 00 FE", "", unidentified},
        {"no identification again", "SB-OWN", "00 00 FE", "", ""},
        {"another serial", "SB-OTHER", "00 00 FE", ownId, other("0000FE", "SB-OTHER", ownId)},
        {"the same serial again", "SB-OTHER", "00 00 FE", ownId, ""},
        {"a third device", "SB-THIRD", "00 00 FE", ownId, other("0000FE", "SB-THIRD", ownId)},
        {"another maker code", "SB-OWN", "00 00 77", ownId, other("000077", "SB-OWN", ownId)},
        {"the same maker again", "SB-OWN", "00 00 77", ownId, ""},
        {"another identification number", "SB-OWN", "00 00 FE", otherId, other("0000FE", "SB-OWN", otherId)},
        {"good", "SB-OWN", "00 00 FE", ownId, ""},
        {"no identification after the good read", "SB-OWN", "00 00 FE", "", unidentified},
        {"and again", "SB-OWN", "00 00 FE", "", ""},
    };
    size_t lines = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // An empty identification goes with 0x52, since a node that cannot give a property answers
        // Get_SNA; the other steps use Get_Res.
        device.AnswerReadAs(step.serial, {0xE4}, {Property(0xE4, "33")}, step.identification.empty() ? "52" : "72",
                            step.maker, step.identification);
        // A capture per step, so the counts below are those of one read.
        LogCapture log;
        controller.BeginCycle();
        controller.Execute();
        const std::string text = log.Text();
        const bool good = step.what == "good";
        EXPECT_EQ(good, controller.IsAnswered()) << text;
        // A refused reply counts as a failed read at each step, also when its refusal line is held
        // back.
        EXPECT_EQ(good ? 0U : 1U, Count(text, "]GetProperty Error   Device : ")) << text;
        EXPECT_EQ(step.line.empty() ? 0U : 1U, Count(text, "refused.")) << text;
        if (!step.line.empty()) {
            EXPECT_EQ(1U, Count(text, step.line)) << text;
            ++lines;
        }
    }
    // Guards the table itself: no identification, another serial, a third device, another maker,
    // another number, and no identification once more.
    EXPECT_EQ(6U, lines);
    // Only the good read was summarised.
    EXPECT_EQ((std::set<std::string>{"40110101"}), SummaryKeys(controller));
}

TEST_F(EchonetDeviceControllerTest, ErrorBitsFromByteOneOn)
{
    // CheckError is called directly with built properties, so no device info and no node are
    // needed.
    EchonetDeviceController controller(Record("tarn_battery_tb100"), nullptr);
    // The declared size is given apart from the bytes, so that a property can claim more than it
    // holds.
    const auto errorProperty = [](const std::vector<unsigned char>& bytes, uint16_t size) {
        auto property = std::make_shared<PropertyInfo>();
        property->epc = 0xF3;
        property->size = size;
        property->data = std::make_shared<ByteDataHolder>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), property->data->data);
        return property;
    };
    // Byte 0 is not examined; bit 1 is the lowest bit of byte 1, bit 9 the lowest and bit 16 the
    // highest of byte 2. Bit n shows as error code 100 + n. {FF, 01, 80} therefore raises 101 and
    // 116 but not 109, and the FF in byte 0 raises nothing.
    const struct
    {
        const char* what;
        std::vector<unsigned char> bytes;
        uint16_t size;
        std::vector<std::string> lines;
        // Texts that must not appear in the log of that row.
        std::vector<std::string> absent;
    } rows[] = {
        {"one byte checks no bit", {0xFF}, 1, {}, {"ErrorInformation", "Error detect"}},
        {"bits 1 and 16 set, bit 9 clear", {0xFF, 0x01, 0x80}, 3,
         {"Create ErrorInformation [1:101]", "Create ErrorInformation [2:116]",
          "Error detect. error level[1] error code[101]", "Error detect. error level[2] error code[116]"},
         {"[2:109]", "error code[109]"}},
        {"bit 1 clear: its error recovers", {0x00, 0x00, 0x80}, 3,
         {"Error recover. error level[1] error code[101]"}, {"Create ErrorInformation", "error code[116]"}},
        // The size says three bytes, two came: only byte 1 is read, and with
        // no bit raised nothing else recovers.
        {"bits of bytes not received", {0x00, 0x00}, 3, {}, {"Error recover", "Create"}},
        // A raised bit lets the open errors of bits not examined recover.
        {"bit 1 set in a short value", {0x00, 0x01}, 2,
         {"Create ErrorInformation [1:101]", "Error recover. error level[2] error code[116]",
          "Delete ErrorInformation [2:116]"},
         {}},
        {"bit 9 set", {0x00, 0x00, 0x01}, 3,
         {"Create ErrorInformation [2:109]", "Error recover. error level[1] error code[101]"},
         {"Delete ErrorInformation", "error code[116]"}},
    };
    // The controller is shared by all rows, so errors left open by one row are what the next
    // recovers. Row 1 opens 101 and 116, row 2 recovers 101, row 4 raises 101 again and recovers
    // 116, and row 5 raises 109 and recovers 101. Reordering the rows changes the results.
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        LogCapture log;
        controller.CheckError(errorProperty(rows[i].bytes, rows[i].size));
        for (const std::string& line : rows[i].lines) {
            EXPECT_TRUE(log.Contains(line)) << "row " << i << " " << rows[i].what << ": " << line << "\n" << log.Text();
        }
        for (const std::string& part : rows[i].absent) {
            EXPECT_FALSE(log.Contains(part)) << "row " << i << " " << rows[i].what << ": " << part << "\n"
                                             << log.Text();
        }
    }
    // A missing property and a property without data are two separate cases, each with its own
    // line; both return without touching the error state's input.
    LogCapture log;
    controller.CheckError(nullptr);
    auto empty = std::make_shared<PropertyInfo>();
    empty->epc = 0xF3;
    controller.CheckError(empty);
    EXPECT_TRUE(log.Contains("EchonetDeviceController CheckError : There is no argument content")) << log.Text();
    EXPECT_TRUE(log.Contains("EchonetDeviceController CheckError : There is no error epc value")) << log.Text();
}

TEST_F(EchonetDeviceControllerTest, ADeviceWithoutUsableDefinitionIsNotRead)
{
    // A file that exists but has no property list, as opposed to "missing", for which there is no
    // file at all.
    PutDefinition("broken_no_properties.xml", "no_list.xml");
    const struct
    {
        std::shared_ptr<EchonetLoggingInfoDevice> record;
        std::string line;
    } rows[] = {
        {nullptr, ""},
        {Record(""), "EchonetDeviceController Execute : can not find device_setting_file"},
        {Record("missing"), ""},
        {Record("no_list"), "EchonetDeviceController Execute : can not get echonet_property_list_"},
    };
    ScriptedDevice device(kBatteryEoj, "StorageBattery", "SB-NONE");
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        EchonetDeviceController controller(rows[i].record, device.info);
        controller.BeginCycle();
        LogCapture log;
        controller.Execute();
        // An empty line means that no particular log text is required, not that the log has to be
        // silent.
        if (!rows[i].line.empty()) {
            EXPECT_TRUE(log.Contains(rows[i].line)) << "row " << i << ": " << log.Text();
        }
        EXPECT_FALSE(controller.GetAccessTime()) << "row " << i;
        if (rows[i].record) {
            // With a record there is a measurement device even when its definition is unusable; it
            // just knows no items. Without a record there is none, as the bare controller below
            // shows.
            ASSERT_TRUE(controller.GetMeasurementDevice()) << "row " << i;
            EXPECT_FALSE(controller.GetMeasurementDevice()->GetItemValues("401101")) << "row " << i;
        }
    }
    // Counted over all four controllers, so none of them sent even an unanswered request.
    EXPECT_EQ(0U, device.Reads());

    // A controller with neither record nor device info still has to answer the getters: it has no
    // physical id, no waiting time, errors enabled and no status code set.
    EchonetDeviceController bare(nullptr, nullptr);
    EXPECT_EQ("", bare.GetPhysicalId());
    EXPECT_EQ(0, bare.GetErrorWaitingTime());
    EXPECT_TRUE(bare.IsErrorEnabled());
    EXPECT_FALSE(bare.IsSetStatusCode());
    EXPECT_FALSE(bare.GetMeasurementDevice());
}

// The definition path was built from the settings' file name without the
// name check of the RS485 side, so a link in the folder led the read out.
TEST_F(EchonetDeviceControllerTest, TheDefinitionIsLoadedOnlyFromInsideItsFolder)
{
    const std::string folder = FileUtil::GetInstance()->GetDeviceXmlDirectory();
    // Next to the definition folder, not in it, so the test removes this copy itself at the end.
    const std::string outside = folder + "/../outside_battery.xml";
    Poco::File(EchonetFixture(kBatteryFile)).copyTo(outside);
    // The links must exist for the rows to mean anything: without link_out.xml the first row would
    // pass simply because there is no such file.
    ASSERT_EQ(0, ::symlink(outside.c_str(), (folder + "/link_out.xml").c_str()));
    // A relative target, resolved from the folder that holds the link. This one stays inside,
    // which shows that links as such are not refused.
    ASSERT_EQ(0, ::symlink(kBatteryFile.c_str(), (folder + "/link_in.xml").c_str()));
    // Cuts off the four characters of ".xml", as the record names the file without it.
    const std::string battery = kBatteryFile.substr(0, kBatteryFile.size() - 4);
    // (Names that are paths never make a record: the plant settings refuse
    // them.)
    const struct
    {
        std::string file;
        bool loaded;
    } rows[] = {
        {"link_out", false},
        {"link_in", true},
        {battery, true},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " " + rows[i].file);
        ScriptedDevice device(kBatteryEoj, "StorageBattery", "SB-PATH");
        EchonetDeviceController controller(Record(rows[i].file), device.info);
        ASSERT_TRUE(controller.GetMeasurementDevice());
        // Asked before any cycle: the definition is loaded, or refused, when the controller is
        // built.
        EXPECT_EQ(rows[i].loaded, controller.GetMeasurementDevice()->GetItemValues("401101") != nullptr);
        controller.BeginCycle();
        controller.Execute();
        // No answer is scripted, so the read itself fails. What counts is whether a request
        // reached the node, and a refused definition sends none.
        EXPECT_EQ(rows[i].loaded, device.Reads() > 0);
    }
    Poco::File(outside).remove();
}

TEST_F(EchonetDeviceControllerTest, CatalogueAndLogListsFollowTheDefinition)
{
    ScriptedDevice device(kBatteryEoj, "StorageBattery", "SB-CAT");
    // Answers are matched to the whole list of codes, so this one serves a read of 0xE6 alone and
    // not the longer read further down.
    device.AnswerRead({0xE6}, {Property(0xE6, "02")});
    EchonetDeviceController controller(Record("tarn_battery_tb100", {}, 300), device.info);
    // The settings give 300 seconds, and the controller hands out milliseconds.
    EXPECT_EQ(300000, controller.GetErrorWaitingTime());
    EXPECT_EQ("0401", controller.GetPhysicalId());
    ASSERT_TRUE(controller.GetDefinition());
    const auto values = controller.GetMeasurementDevice()->GetItemValues("401102");
    ASSERT_TRUE(values);
    // Needed before front() is used below.
    ASSERT_EQ(1U, values->size());
    EXPECT_EQ("Wh", values->front()->GetUnit());
    EXPECT_EQ("01", values->front()->GetBranchNumber());
    EXPECT_EQ("0401", values->front()->GetDeviceKey());
    // Definitions without item code are catalogued under the empty one.
    const auto unnamed = controller.GetMeasurementDevice()->GetItemValues("");
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(5U, unnamed->size());

    // The read asks each EPC once, in the order of first appearance; 0xF3
    // stands in no table of the class, so the host leaves it out.
    device.AnswerRead({0xE4, 0xD3, 0xD4, 0xA8, 0xD0, 0xE6},
                      {Property(0xE4, "32"), Property(0xA8, "00 00 00 07"), Property(0xD0, "00 00 27 10")});
    // Six codes are asked and three come back, so three rows are logged. 00 00 27 10 is stored as
    // 0x10270000, and the rows are ordered by EPC, not by the order of the request.
    controller.BeginCycle();
    controller.Execute();
    // The comparison takes in the order of the codes, so this checks both the order and that none
    // is repeated.
    EXPECT_EQ(1U, device.ReadsOf({0xE4, 0xD3, 0xD4, 0xA8, 0xD0, 0xE6}));
    EXPECT_EQ("0x7d|0x0000FE|0xa8|0x07000000\n0x7d|0x0000FE|0xd0|0x10270000\n0x7d|0x0000FE|0xe4|0x32",
              DeviceLog("SB-CAT"));
}

TEST(EchonetVariableUtilityTest, ValueBytesInHostOrderByType)
{
    // The bytes are in little-endian host order. FE FF is 0xFFFE, which is -2 as int16 and 65534
    // as uint16; 01 00 00 80 is 0x80000001, which is -2147483647 as int32. A char counts as
    // unsigned, so FF is 255. Wrong sizes name the converter in the log, while empty data and an
    // unknown type fail without a size message.
    const struct
    {
        std::vector<unsigned char> bytes;
        const char* type;
        double value;
        bool converted;
        const char* line;
    } rows[] = {
        {{0xFE, 0xFF}, "int16", -2, true, ""},
        {{0x01, 0x00, 0x00, 0x80}, "int32", -2147483647.0, true, ""},
        {{0xFF}, "char", 255, true, ""},
        {{0xFE, 0xFF}, "uint16", 65534, true, ""},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "uint32", 4294967295.0, true, ""},
        {{0x01, 0x00, 0x00, 0x00}, "int16", 0, false, "ConvertToShort : Incorrect size"},
        {{0x01, 0x00}, "int32", 0, false, "ConvertToLong : Incorrect size"},
        {{0x01, 0x00}, "char", 0, false, "ConvertTochar : Incorrect size"},
        {{0x01}, "uint16", 0, false, "ConvertToUshort : Incorrect size"},
        {{0x01, 0x00}, "uint32", 0, false, "ConvertToUlong : Incorrect size"},
        {{}, "int16", 0, false, ""},
        {{0x01, 0x00}, "float", 0, false, ""},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        auto data = std::make_shared<ByteDataHolder>(rows[i].bytes.size());
        std::copy(rows[i].bytes.begin(), rows[i].bytes.end(), data->data);
        LogCapture log;
        // Starts at a value that no row expects, so a failed conversion has to write the 0 itself.
        double value = -1;
        EXPECT_EQ(rows[i].converted, EchonetVariableUtility::ToNumber(data, rows[i].type, &value))
            << "row " << i << " " << rows[i].type;
        EXPECT_DOUBLE_EQ(rows[i].value, value) << "row " << i << " " << rows[i].type;
        // ConvertValue has no success flag: a failed conversion and a true zero both come back as
        // 0. Callers that need to tell them apart have to use ToNumber.
        EXPECT_DOUBLE_EQ(rows[i].value, EchonetDeviceController::ConvertValue(data, rows[i].type)) << "row " << i;
        if (*rows[i].line != '\0') {
            EXPECT_TRUE(log.Contains(std::string("EchonetVariableUtility ") + rows[i].line)) << "row " << i;
        } else {
            EXPECT_FALSE(log.Contains("Incorrect size")) << "row " << i << ": " << log.Text();
        }
    }
    // Null data gives 0 as well, in the single converter and through ConvertValue.
    EXPECT_EQ(0, EchonetVariableUtility::ConvertToShort(nullptr));
    EXPECT_DOUBLE_EQ(0, EchonetDeviceController::ConvertValue(nullptr, "int16"));
}

// Counts the calls, so that a missing response and a repeated one both show up.
class Callback : public EchonetAccessRequestCallback
{
public:
    void OnResponse() override { ++responses; }
    int responses = 0;
};

TEST_F(EchonetDeviceControllerTest, AnAccessRequestRunsItsDevicesThenTellsTheChannel)
{
    PutText("access", "<P Epc=\"0xE4\" MeasurementId=\"401101\"/>");
    ScriptedDevice device(kBatteryEoj, "StorageBattery", "SB-ACCESS");
    device.AnswerRead({0xE4}, {Property(0xE4, "32")});
    auto controller = std::make_shared<EchonetDeviceController>(Record("access"), device.info);
    // The first controller has neither record nor device. Its run does nothing, and it must not
    // keep the request from going on to the second.
    EchonetAccessRequest::DeviceList devices = {std::make_shared<EchonetDeviceController>(nullptr, nullptr), controller};
    Callback callback;
    Request::Ptr request(new EchonetAccessRequest(&callback));
    // SetDeviceList belongs to the derived request, while the pointer is of the base type, hence
    // the cast.
    static_cast<EchonetAccessRequest&>(*request).SetDeviceList(&devices);
    // Added after the request took its copy: not part of this run.
    devices.push_back(std::make_shared<EchonetDeviceController>(Record("access"), device.info));
    // The controllers' cycles are begun here, before the request runs them. The late one gets its
    // cycle too, so it stays unanswered only because the request does not run it.
    controller->BeginCycle();
    devices.back()->BeginCycle();
    request->Execute();
    // One response for the whole list, not one per device.
    EXPECT_EQ(1, callback.responses);
    EXPECT_TRUE(controller->IsAnswered());
    EXPECT_FALSE(devices.back()->IsAnswered());
    // The late controller talks to the same node, so running it would have raised this count to
    // two.
    EXPECT_EQ(1U, device.Reads());

    // Without a callback and without a device list the request has nothing to run and nobody to
    // tell, and it still has to return normally.
    Request::Ptr alone(new EchonetAccessRequest(nullptr));
    alone->Execute();
}

} // namespace
} // namespace test
} // namespace tarn
