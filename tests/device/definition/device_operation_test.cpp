/*
 * Checks what a DeviceOperation holds after its XML definition is loaded, and which measurement
 * devices and operation walks it produces. Some tests load complete fixture files. Others put
 * small Device elements together with the text builders below and load them through a temporary
 * folder, so a case shows just the markup its rule is about. Id parsing and OperationController
 * are also tested directly, without a file. The cases share no changing state apart from the
 * temporary folder used within a test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "definition_files.h"
#include "device/definition_id.h"
#include "device/device_operation.h"

namespace tarn {
namespace test {
namespace {

// The least identity the cases need. A definition without DeviceInfo is refused, so the builders
// include this one unless a case brings its own.
const std::string kInfo =
    "<lggrdev:DeviceInfo><lggrdev:Type>PCS</lggrdev:Type><lggrdev:Manufacturer>M</lggrdev:Manufacturer>"
    "<lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode></lggrdev:DeviceInfo>";

// A given info replaces the default block as a whole, so a case that passes one must state the
// type and mode it wants to check.
std::string Device(const std::string& inner, const std::string& info = kInfo)
{
    return "<lggrdev:Device>" + info + inner + "</lggrdev:Device>";
}

// The default query is there because the loader drops an operation that has none. The id is text
// so that cases can pass forms such as "07" or "abc".
std::string Op(const std::string& id, const std::string& mode,
               const std::string& query = "<lggrdev:Query QueryId=\"1\" Function=\"3\"/>")
{
    return "<lggrdev:OperationInfo Mode=\"" + mode + "\" OperationId=\"" + id + "\">" + query +
           "</lggrdev:OperationInfo>";
}

// Writes the operation ids in the given order, repeats included, because that order becomes the
// walk. They are text so that a case can include one that is not a number.
std::string Sequence(const std::string& id, const std::string& mode, const std::vector<std::string>& ids)
{
    std::string text = "<lggrdev:OperationSequence Mode=\"" + mode + "\" SequenceId=\"" + id + "\">";
    for (const auto& op : ids) {
        text += "<lggrdev:OperationId>" + op + "</lggrdev:OperationId>";
    }
    return text + "</lggrdev:OperationSequence>";
}

std::string Operations(const std::string& inner)
{
    return "<lggrdev:Operations>" + inner + "</lggrdev:Operations>";
}

// A missing controller becomes {-99}, an id no case uses, so it cannot be mistaken for a real walk
// or an empty one.
std::vector<int> ControllerIds(const std::unique_ptr<OperationController>& controller)
{
    return controller ? controller->GetOperationIds() : std::vector<int>{-99};
}

// Goes through one complete definition: identity, default parameters, lookups by mode and id,
// walks and error codes.
TEST(DeviceOperationTest, RtuPcsFixtureLoadsIdentityTablesAndWalks)
{
    const auto definition = LoadFixture(kRtuPcsFile);
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->GetKey(), "0103");
    EXPECT_EQ(definition->GetType(), "PCS");
    EXPECT_EQ(definition->GetRS485Mode(), "ModbusRTU");
    EXPECT_EQ(definition->GetErrorCheck(), "CRC");
    EXPECT_EQ(definition->GetExpressionNo(), "Dec");

    const DeviceInfo* info = definition->GetDeviceInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetSubType(), "Hybrid");
    EXPECT_EQ(info->GetManufacturer(), "Tarn Power");
    // Stops here on a wrong count, since the next lines index the second model.
    ASSERT_EQ(info->GetModels().size(), 2u);
    EXPECT_EQ(info->GetModels()[1]->model, "TP-55K");
    EXPECT_EQ(info->GetModels()[1]->version, "1.3");

    const DefaultParams* params = definition->GetDefaultParams();
    ASSERT_NE(params, nullptr);
    // Default parameters are kept as the text of the file, so even numbers such as the baud rate
    // are compared as strings.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {params->baudRate, "9600"},        {params->dataBits, "8"},           {params->stopBits, "1"},
        {params->parity, "none"},          {params->delimiterType, "0"},      {params->byteAfterDelimiter, "0"},
        {params->comTimeOutErrCode, "E900"}, {params->grain, "sec"},          {params->comInterval, "10"},
        {params->emergencyStopMode, "1"},
    };
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].first, texts[i].second) << "default param " << i;
    }

    // Reboot does not occur in the fixture; the -1 stands for the null result of its lookup.
    const std::vector<std::pair<std::string, int>> modes = {
        {"measure", 1}, {"Stop", 3}, {"serial", 4}, {"O-control", 5}, {"Restart", 7}, {"Reboot", -1}};
    for (const auto& mode : modes) {
        const auto operation = definition->GetOperationInfoByMode(mode.first);
        EXPECT_EQ(operation ? operation->GetOperationId() : -1, mode.second) << mode.first;
    }
    // Ids may have gaps: 5 and 7 exist, 6 does not, and asking for it gives null.
    EXPECT_FALSE(definition->GetOperationInfo(6));
    // Query ids are looked up by text, response ids by number.
    EXPECT_TRUE(definition->GetQueryInfo("5"));
    EXPECT_TRUE(definition->GetResponseInfo(1));
    EXPECT_FALSE(definition->GetResponseInfo(2));
    EXPECT_TRUE(definition->HasStatusCode());
    EXPECT_EQ(definition->GetDefaultOperationId(), 1);
    EXPECT_EQ(ControllerIds(definition->CreateOperationController()), (std::vector<int>{1, 2}));
    // The O-control walk is separate from the polling walk above: it starts with operation 5,
    // whose mode is O-control, and then goes on to operation 1.
    EXPECT_EQ(ControllerIds(definition->CreateOControlOperationController()), (std::vector<int>{5, 1}));
    // The list is checked for null first because the next line dereferences it.
    ASSERT_TRUE(definition->GetErrorCodeList().GetErrorCodes("1"));
    EXPECT_EQ(definition->GetErrorCodeList().GetErrorCodes("1")->front()->GetErrCode(), "E130");
}

// Loads a fixture for each of the three modes and compares the fields that differ between them.
TEST(DeviceOperationTest, EveryFixtureLoads)
{
    struct Case
    {
        std::string file;
        std::string type;
        std::string mode;
        std::string errorCheck;
        std::vector<int> walk;
    };
    // The error check of the meter is empty because Modbus TCP frames carry no checksum of their
    // own.
    const std::vector<Case> cases = {
        {kRtuPcsFile, "PCS", "ModbusRTU", "CRC", {1, 2}},
        {kTcpMeterFile, "UniversalMeter", "ModbusTCP", "", {1}},
        {kAsciiSensorFile, "IrradiationMeter", "ASCII", "BCC-2", {1}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto definition = LoadFixture(c.file);
        // A failed load ends the whole test, so the fixtures after it are not checked in that run.
        ASSERT_TRUE(definition) << i << " " << c.file;
        EXPECT_EQ(definition->GetType(), c.type) << i;
        EXPECT_EQ(definition->GetRS485Mode(), c.mode) << i;
        EXPECT_EQ(definition->GetErrorCheck(), c.errorCheck) << i;
        EXPECT_EQ(ControllerIds(definition->CreateOperationController()), c.walk) << i;
        EXPECT_NE(definition->GetVariables(), nullptr) << i;
    }
}

// Creates the measurement device of a definition and checks that each listed item holds exactly
// one value with the right unit and device key.
TEST(DeviceOperationTest, MeasurementDeviceHoldsOneValuePerMeasuredItem)
{
    const auto definition = LoadFixture(kRtuPcsFile);
    ASSERT_TRUE(definition);
    // The two ids end up in different places: "PCS-1" becomes the device key of the values, while
    // "0103" becomes the name of the device object.
    const auto device = definition->CreateMeasurementDevice("PCS-1", "0103");
    ASSERT_TRUE(device);
    // The catalogue finds the device under its physical id.
    EXPECT_EQ(GetObjectName(*device), "0103");
    // Variables first, then structures; a lone value's branch "00" is kept as "01".
    const std::vector<std::pair<std::string, std::string>> items = {
        {"101100", "V"}, {"101101", "A"}, {"111202", "W"}, {"114202", "kWh"}, {"111210", "Hz"}, {"101102", "kW"}};
    for (const auto& item : items) {
        // The values are asked for under branch "01", the form in which a lone value is stored.
        const auto value = device->GetMeasurementValue("01", item.first);
        ASSERT_TRUE(value) << item.first;
        EXPECT_EQ(value->GetUnit(), item.second) << item.first;
        EXPECT_EQ(value->GetDeviceKey(), "PCS-1") << item.first;
        ASSERT_TRUE(device->GetItemValues(item.first)) << item.first;
        EXPECT_EQ(device->GetItemValues(item.first)->size(), 1u) << item.first;
    }
    // An unknown item gives null, not an empty list.
    EXPECT_FALSE(device->GetItemValues("999999"));
}

// Each case pairs a small definition with the loader rule it shows. The loop at the end loads it
// and runs its check.
TEST(DeviceOperationTest, LoaderRules)
{
    using Check = std::function<void(const DeviceOperation&)>;
    // The check receives the loaded definition. An assertion that fails inside it leaves that
    // check alone, and the loop goes on to the next case.
    struct Case
    {
        std::string what;
        std::string body;
        Check check;
    };
    const std::vector<Case> cases = {
        {"ids are read in base 10 and keyed by their decimal text; query ids are looked up as written",
         Device(Operations(Op("07", "measure", "<lggrdev:Query QueryId=\"07\"/>")) +
                "<lggrdev:Properties><lggrdev:Queries><lggrdev:QueryInfo Name=\"q\" QueryId=\"7\"/>"
                "</lggrdev:Queries></lggrdev:Properties>"),
         [](const DeviceOperation& d) {
             // "07" is read as the number 7, and its key is written back from that number. The key
             // is therefore "7", and a lookup with "07" fails.
             EXPECT_TRUE(d.GetOperationInfo(7));
             EXPECT_TRUE(d.GetOperationInfoByKey("7"));
             EXPECT_FALSE(d.GetOperationInfoByKey("07"));
             // Query ids are not converted. The definition holds "7", so "07" finds nothing even
             // though the operation names its query that way.
             EXPECT_FALSE(d.GetQueryInfo("07"));
             EXPECT_TRUE(d.GetQueryInfo("7"));
         }},
        {"sequence 1 wins over operation 1",
         Device(Operations(Op("1", "m") + Op("2", "m") + Sequence("1", "normal", {"2", "1", "2"}))),
         [](const DeviceOperation& d) {
             // The walk keeps the order and the repeat of the sequence. Had operation 1 been
             // preferred, the result would be {1}.
             EXPECT_EQ(ControllerIds(d.CreateOperationController()), (std::vector<int>{2, 1, 2}));
         }},
        {"operation 1 alone", Device(Operations(Op("1", "m") + Sequence("3", "other", {"1"}))),
         [](const DeviceOperation& d) {
             // Sequence 3 plays no part in polling. Without a sequence 1, the walk falls back to
             // operation 1 by itself.
             EXPECT_EQ(ControllerIds(d.CreateOperationController()), (std::vector<int>{1}));
             // No sequence has the mode O-control, so that controller is missing.
             EXPECT_FALSE(d.CreateOControlOperationController());
         }},
        {"nothing to poll", Device(Operations(Op("2", "m"))),
         [](const DeviceOperation& d) { EXPECT_FALSE(d.CreateOperationController()); }},
        {"a later operation with the same id replaces the earlier one",
         Device(Operations(Op("4", "first") + Op("4", "second"))),
         [](const DeviceOperation& d) {
             ASSERT_TRUE(d.GetOperationInfo(4));
             EXPECT_EQ(d.GetOperationInfo(4)->GetMode(), "second");
             // The replaced operation is gone from the lookup by mode as well, not just from the
             // lookup by id.
             EXPECT_FALSE(d.GetOperationInfoByMode("first"));
         }},
        {"an operation without a query does not exist; one without Mode neither",
         Device(Operations(Op("1", "m", "<lggrdev:Response/>") +
                           "<lggrdev:OperationInfo OperationId=\"2\"><lggrdev:Query QueryId=\"1\"/>"
                           "</lggrdev:OperationInfo>")),
         [](const DeviceOperation& d) {
             // The first operation has a Response in place of its query, the second has a query
             // but no Mode. Both are dropped while the definition still loads.
             EXPECT_FALSE(d.GetOperationInfo(1));
             EXPECT_FALSE(d.GetOperationInfo(2));
         }},
        {"lookups by mode follow document order",
         Device(Operations(Op("9", "Stop") + Op("2", "Stop") + Op("30", "Stop") + Sequence("8", "O-control", {"9"}) +
                           Sequence("2", "O-control", {"2"}))),
         [](const DeviceOperation& d) {
             ASSERT_TRUE(d.GetOperationInfoByMode("Stop"));
             // Ids 9, 2 and 30 are chosen so that 9 comes first in the document only: by number or
             // by text, 2 would lead.
             EXPECT_EQ(d.GetOperationInfoByMode("Stop")->GetOperationId(), 9);
             // Sequences follow the same rule: 8 stands before 2 in the file and is the one
             // returned.
             EXPECT_EQ(d.GetOperationSequenceByMode("O-control")->GetSequenceId(), 8);
             EXPECT_EQ(ControllerIds(d.CreateOControlOperationController()), (std::vector<int>{9}));
         }},
        {"ids that are no number reject their element only",
         Device(Operations(Op("abc", "bad") + Op(" +3x", "good") + Sequence("x", "O-control", {"3"}) +
                           Sequence("1", "normal", {"3", "z"}))),
         [](const DeviceOperation& d) {
             EXPECT_FALSE(d.GetOperationInfoByMode("bad"));
             // " +3x" counts as 3: leading blanks and a sign are accepted, and reading stops at
             // the x.
             EXPECT_TRUE(d.GetOperationInfo(3));
             EXPECT_FALSE(d.GetOperationSequenceByMode("O-control"));
             // One bad operation id drops the whole sequence. It is not shortened to its valid
             // entry 3.
             EXPECT_FALSE(d.GetOperationSequenceById("1"));
         }},
        {"error-code lists: a later list replaces, an empty one leaves the earlier",
         Device("<lggrdev:Properties><lggrdev:Property>"
                "<lggrdev:ErrCodeList Id=\"A\"><lggrdev:Code Value=\"1\" ErrCode=\"E1\"/></lggrdev:ErrCodeList>"
                "<lggrdev:ErrCodeList Id=\"A\"><lggrdev:Code Value=\"2\" ErrCode=\"E2\"/>"
                "<lggrdev:Other/><lggrdev:Code Value=\"3\"/></lggrdev:ErrCodeList>"
                "<lggrdev:ErrCodeList Id=\"A\"/>"
                "</lggrdev:Property></lggrdev:Properties>"),
         [](const DeviceOperation& d) {
             const auto codes = d.GetErrorCodeList().GetErrorCodes("A");
             ASSERT_TRUE(codes);
             // The second list replaced the first, so E1 is gone. Its Other element is skipped,
             // leaving the codes with values 2 and 3, and the empty third list changes nothing.
             ASSERT_EQ(codes->size(), 2u);
             EXPECT_EQ(codes->front()->GetErrCode(), "E2");
             EXPECT_EQ(codes->back()->GetValue(), "3");
             // An attribute that is missing reads as empty text.
             EXPECT_EQ(codes->back()->GetDesc(), "");
             EXPECT_FALSE(d.GetErrorCodeList().GetErrorCodes("B"));
         }},
        {"no DefaultParams, no Variables",
         Device(""),
         [](const DeviceOperation& d) {
             // Missing sections give null pointers, so callers have to test them before use.
             EXPECT_EQ(d.GetDefaultParams(), nullptr);
             EXPECT_EQ(d.GetVariables(), nullptr);
             EXPECT_FALSE(d.HasStatusCode());
             // A measurement device is still created without Variables; it just has no items.
             EXPECT_FALSE(d.CreateMeasurementDevice("x", "0101")->GetItemValues("101100"));
         }},
        {"a second Device is ignored",
         Device("") + Device(Operations(Op("1", "m")),
                             "<lggrdev:DeviceInfo><lggrdev:Type>Other</lggrdev:Type></lggrdev:DeviceInfo>"),
         [](const DeviceOperation& d) {
             EXPECT_EQ(d.GetType(), "PCS");
             // The operation stands in the second Device, so its absence shows that nothing is
             // merged from there.
             EXPECT_FALSE(d.GetOperationInfo(1));
         }},
        {"repeated DeviceInfo fields: the last one counts",
         Device("", "<lggrdev:DeviceInfo><lggrdev:Type>A</lggrdev:Type><lggrdev:Type SubType=\"s\">B</lggrdev:Type>"
                    "<lggrdev:RS485Mode>ASCII</lggrdev:RS485Mode><lggrdev:ExpressionNo>Hex</lggrdev:ExpressionNo>"
                    "<lggrdev:DefaultParams><lggrdev:BaudRate>1</lggrdev:BaudRate></lggrdev:DefaultParams>"
                    "<lggrdev:DefaultParams><lggrdev:Parity>odd</lggrdev:Parity></lggrdev:DefaultParams>"
                    "</lggrdev:DeviceInfo>"),
         [](const DeviceOperation& d) {
             EXPECT_EQ(d.GetType(), "B");
             // The subtype comes from the second Type element, the one that counts.
             EXPECT_EQ(d.GetDeviceInfo()->GetSubType(), "s");
             EXPECT_EQ(d.GetRS485Mode(), "ASCII");
             EXPECT_EQ(d.GetExpressionNo(), "Hex");
             ASSERT_NE(d.GetDefaultParams(), nullptr);
             // The second DefaultParams replaces the first as a whole. It has no BaudRate, so the
             // value 1 of the first is lost and not carried over.
             EXPECT_EQ(d.GetDefaultParams()->baudRate, "");
             EXPECT_EQ(d.GetDefaultParams()->parity, "odd");
             EXPECT_TRUE(d.GetDeviceInfo()->GetModels().empty());
         }},
    };
    // One folder serves all the cases, which is fine because they are loaded and checked one after
    // another.
    TempDir dir;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Adds the number and rule of the case to failures reported from inside its check.
        SCOPED_TRACE(std::to_string(i) + ": " + cases[i].what);
        const auto definition = LoadText(dir, cases[i].body);
        // Stops before the check, which takes the definition by reference and cannot handle a null
        // one.
        ASSERT_TRUE(definition);
        cases[i].check(*definition);
    }
}

// A definition file without DeviceInfo used to leave the protocol unknown;
// it is refused with a log line instead.
TEST(DeviceOperationTest, DeviceWithoutDeviceInfoIsRefused)
{
    TempDir dir;
    // Must exist before the load, since the refusal is logged during it.
    LogCapture log;
    // The device has a usable operation, so the missing DeviceInfo is the one reason left for
    // refusing it.
    EXPECT_FALSE(LoadText(dir, "<lggrdev:Device>" + Operations(Op("1", "m")) + "</lggrdev:Device>"));
    // The log line has to name the full path of the file and the reason, so that a refused
    // definition can be traced.
    EXPECT_NE(log.Text().find("CreateDeviceOperation: device xml Load error. file name:[" + (dir / "definition.xml") +
                              "] message:[DeviceInfo not found]"),
              std::string::npos)
        << log.Text();
}

// Covers the reading of ids, with blanks, signs, trailing text and the limits of int.
TEST(DeviceOperationTest, DecimalIds)
{
    struct Case
    {
        std::string text;
        bool ok;
        int value;
    };
    // Reading stops at the first character that is no decimal digit, so "0x10" gives 0 and "12abc"
    // gives 12. Text without digits fails, and so does 99999999999, which does not fit an int. The
    // smallest int is written as a subtraction because 2147483648 is not an int literal.
    const std::vector<Case> cases = {
        {"7", true, 7},   {"07", true, 7},      {"  12", true, 12},          {"+5", true, 5},
        {"-3", true, -3}, {"0x10", true, 0},    {"12abc", true, 12},         {"", false, 0},
        {"abc", false, 0}, {"-", false, 0},     {"99999999999", false, 0},   {"-2147483648", true, -2147483647 - 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Starts at 0 in each round, so no value is carried over from the case before. The failing
        // cases expect 0 here.
        int value = 0;
        EXPECT_EQ(DefinitionId::Parse(cases[i].text, &value), cases[i].ok) << i << " [" << cases[i].text << "]";
        EXPECT_EQ(value, cases[i].value) << i << " [" << cases[i].text << "]";
    }
}

// Uses walks of three, one and no operations to cover wrapping, pass counting, error flags and the
// practice limit.
TEST(DeviceOperationTest, OperationControllerWalk)
{
    OperationController three({1, 2, 3});
    std::vector<int> walked;
    // Five steps over three ids go past the end once, giving 1, 2, 3, 1, 2.
    for (int i = 0; i < 5; ++i) {
        walked.push_back(three.NextOperation());
        // The pass is counted as soon as the last id is handed out, on the third step, not when
        // the walk starts over.
        if (i == 2) {
            EXPECT_EQ(three.GetPassCount(), 1);
        }
    }
    EXPECT_EQ(walked, (std::vector<int>{1, 2, 3, 1, 2}));
    three.SetErrorFlag(true);
    EXPECT_TRUE(three.HasErrorFlag());
    three.ClearErrorFlags();
    EXPECT_FALSE(three.HasErrorFlag());
    // The walk had stopped after 2, so the next id would be 3. Restarting returns to the first id
    // and hands it out at once.
    EXPECT_EQ(three.RestartSequence(), 1);

    // With a single id each step completes a pass, so two steps make a count of 2.
    OperationController one({4});
    EXPECT_EQ(one.NextOperation(), 4);
    EXPECT_EQ(one.NextOperation(), 4);
    EXPECT_EQ(one.GetPassCount(), 2);
    one.ResetPassCount();
    EXPECT_EQ(one.GetPassCount(), 0);

    OperationController none({});
    // An empty walk has no id to give and answers with -1.
    EXPECT_EQ(none.NextOperation(), -1);
    none.SetErrorFlag(true);
    // With no operations there is nothing to hold the flag, so setting it has no effect.
    EXPECT_FALSE(none.HasErrorFlag());
    // The empty walk is limited from the start but not yet over; a single CountPractice uses up
    // the limit.
    EXPECT_TRUE(none.IsPracticeLimited());
    EXPECT_FALSE(none.IsPracticeOver());
    none.CountPractice();
    EXPECT_TRUE(none.IsPracticeOver());
}

} // namespace
} // namespace test
} // namespace tarn
