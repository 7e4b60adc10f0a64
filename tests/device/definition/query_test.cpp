/*
 * Checks how a query is read from an operation's XML, how it becomes a request frame, and how the
 * reply to it is judged. The tests take a definition from a fixture or inline text, attach it to a
 * FakeDevice that supplies address, unit and output rate, and then build or analyze through the
 * operation. Replies to writes are compared with a request that is built again from the device, so
 * the device settings must be the same for both steps. Tables of cases hold the expected frames
 * and outcomes in hex.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/xml_node.h"
#include "definition_files.h"
#include "device/fake_device.h"
#include "device/query.h"
#include "device/response_condition.h"
#include "device/variable_maker.h"

namespace tarn {
namespace test {
namespace {

// Puts the children inside the OperationInfo element that Query::Create expects. Null can mean
// text that does not parse as well as an element without a query, so callers that expect null
// should pass well-formed children.
std::unique_ptr<Query> QueryOf(const std::string& children)
{
    const auto node = XmlNode::ParseText("<lggrdev:OperationInfo Mode=\"m\" OperationId=\"1\">" + children +
                                             "</lggrdev:OperationInfo>",
                                         nullptr, false);
    return node ? Query::Create(*node) : nullptr;
}

TEST(QueryTest, CreateReadsTextsAndNumbers)
{
    struct Case
    {
        std::string children;
        std::string queryId;
        std::string function;
        int address;
        int addressOffset;
        int number;
        std::string writeData;
        // -1 stands for no response id, which keeps it apart from an id of 0.
        int responseId;
    };
    // Numbers follow the C prefixes: 0x10 is 16 and 010 is octal, so 8. With two queries the
    // second one's missing Function and WriteData become empty, whereas its empty Address keeps
    // the 5 of the first and its Number replaces 2 by 3.
    const std::vector<Case> cases = {
        {"<lggrdev:Query QueryId=\"1\" Function=\"3\" Number=\"4\"/>", "1", "3", 0, 0, 4, "", -1},
        {"<lggrdev:Query Address=\"0x10\" AddressOffset=\"1\"/>", "", "", 16, 1, 0, "", -1},
        {"<lggrdev:Query Address=\"010\"/>", "", "", 8, 0, 0, "", -1},
        // A second query gives the texts; numbers it leaves out stay.
        {"<lggrdev:Query QueryId=\"1\" Function=\"6\" Address=\"5\" Number=\"2\" WriteData=\"9\"/>"
         "<lggrdev:Query QueryId=\"2\" Address=\"\" Number=\"3\"/>",
         "2", "", 5, 0, 3, "", -1},
        // A later response replaces the earlier one.
        {"<lggrdev:Response><lggrdev:ResponseId>4</lggrdev:ResponseId></lggrdev:Response>"
         "<lggrdev:Query QueryId=\"1\"/>"
         "<lggrdev:Response><lggrdev:ResponseId>07</lggrdev:ResponseId></lggrdev:Response>",
         "1", "", 0, 0, 0, "", 7},
        {"<lggrdev:Query/><lggrdev:Response/>", "", "", 0, 0, 0, "", -1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto query = QueryOf(c.children);
        ASSERT_TRUE(query) << i << " " << c.children;
        EXPECT_EQ(query->GetQueryId(), c.queryId) << i;
        EXPECT_EQ(query->GetFunction(), c.function) << i;
        EXPECT_EQ(query->GetAddress(), c.address) << i;
        EXPECT_EQ(query->GetAddressOffset(), c.addressOffset) << i;
        EXPECT_EQ(query->GetNumber(), c.number) << i;
        // A register has two bytes, so Number 4 means eight bytes of expected data.
        EXPECT_EQ(query->GetExpectedDataLength(), 2 * c.number) << i;
        EXPECT_EQ(query->GetWriteData(), c.writeData) << i;
        EXPECT_EQ(query->GetResponseId(), c.responseId) << i;
    }
    // A response alone does not make a query: without a Query element there is no object at all.
    EXPECT_FALSE(QueryOf("<lggrdev:Response/>"));
    EXPECT_FALSE(QueryOf(""));
    const auto other = XmlNode::ParseText("<lggrdev:Query QueryId=\"1\"/>", nullptr, false);
    // Makes sure the text parsed, so the null below comes from Create. The root here is the Query
    // element itself, and Create wants it as a child.
    ASSERT_TRUE(other);
    EXPECT_FALSE(Query::Create(*other));
}

// One request to build: address serves as both the RTU address and the TCP unit, and
// selfConsumption selects BuildRequestSC in place of BuildRequest.
struct FrameCase
{
    std::string file;
    int operationId;
    int address;
    int outputRate;
    std::string frame;
    bool selfConsumption;
};

TEST(QueryTest, FixtureOperationsBuildTheirFrames)
{
    // In 03 10 01 00 00 01 02 01 F4 AF E7 the device is 3, the function 16, the start 256, the
    // count 1, the byte count 2 and the value 500, followed by the check code. A TCP frame has no
    // check code but a length of what follows: 00 0B counts unit, function, start, quantity, byte
    // count and four data bytes, 1 + 1 + 2 + 2 + 1 + 4 = 11. In the ASCII frame 46 37 spells F7,
    // the sum of the four bytes after 02.
    const std::vector<FrameCase> cases = {
        {kRtuPcsFile, 1, 3, 100, "03 03 00 64 00 0A 85 F0", false},
        {kRtuPcsFile, 2, 3, 100, "03 04 00 C8 00 02 F1 D7", false},
        {kRtuPcsFile, 3, 3, 100, "03 06 02 00 00 00 89 90", false},
        {kRtuPcsFile, 4, 3, 100, "03 03 01 2C 00 04 85 DE", false},
        {kRtuPcsFile, 5, 3, 50, "03 10 01 00 00 01 02 01 F4 AF E7", false},
        {kRtuPcsFile, 7, 3, 100, "03 06 02 00 00 01 48 50", false},
        {kRtuPcsFile, 3, 3, 100, "00 06 02 00 00 00 89 A3", true},
        {kTcpMeterFile, 1, 1, 100, "00 01 00 00 00 06 01 03 00 10 00 04", false},
        {kTcpMeterFile, 2, 1, 100, "00 01 00 00 00 06 01 06 00 40 00 3C", false},
        {kTcpMeterFile, 3, 1, 100, "00 01 00 00 00 0B 01 10 00 50 00 02 04 00 00 01 90", false},
        {kAsciiSensorFile, 1, 1, 100, "02 30 31 52 44 46 37 03", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const FrameCase& c = cases[i];
        const auto definition = LoadFixture(c.file);
        ASSERT_TRUE(definition) << i;
        FakeDevice device;
        device.definition = definition.get();
        device.modbusAddress = c.address;
        // Set together so that one case format serves both protocols.
        device.unitId = c.address;
        device.outputRate = c.outputRate;
        const auto operation = definition->GetOperationInfo(c.operationId);
        ASSERT_TRUE(operation) << i;
        const auto block = c.selfConsumption ? operation->BuildRequestSC(device) : operation->BuildRequest(device);
        EXPECT_EQ(Hex(FrameOf(block)), c.frame) << i << " " << c.file << " operation " << c.operationId;
        // The check request is the ordinary one even after a self-consumption request. That
        // request starts with the broadcast address 00, while the check request keeps address 3
        // and so has another check code.
        EXPECT_EQ(Hex(FrameOf(operation->GetQuery().BuildCheckRequest(device))),
                  c.selfConsumption ? "03 06 02 00 00 00 89 90" : c.frame)
            << i;
    }
}

TEST(QueryTest, OutputLimitIsToldToTheDevice)
{
    const auto definition = LoadFixture(kRtuPcsFile);
    ASSERT_TRUE(definition);
    FakeDevice device;
    device.definition = definition.get();
    device.modbusAddress = 3;
    device.outputRate = 5;
    // Nine bytes in hex take 26 characters, which leaves out the check code. The rate is not
    // simply multiplied by ten: 50 gives 500 in the frame test, but 5 gives 0x0064, which is 100.
    EXPECT_EQ(Hex(FrameOf(definition->GetOperationInfo(5)->BuildRequest(device))).substr(0, 26),
              "03 10 01 00 00 01 02 00 64");
    // Building the request once has to notify the device exactly once, with the value that goes
    // into the frame and the rate it came from.
    ASSERT_EQ(device.rateChanges.size(), 1u);
    EXPECT_EQ(device.rateChanges[0].setValue, 100);
    EXPECT_FLOAT_EQ(device.rateChanges[0].rate, 5.0f);
}

// Query 9 has no QueryInfo in this definition, so there is no layout to build a frame from, and
// both build calls return null.
TEST(QueryTest, NoFrameWithoutLayoutOrDefinition)
{
    TempDir dir;
    const auto definition =
        LoadText(dir, "<lggrdev:Device><lggrdev:DeviceInfo><lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode>"
                      "</lggrdev:DeviceInfo><lggrdev:Operations><lggrdev:OperationInfo Mode=\"m\" OperationId=\"1\">"
                      "<lggrdev:Query QueryId=\"9\" Function=\"6\"/></lggrdev:OperationInfo></lggrdev:Operations>"
                      "</lggrdev:Device>");
    ASSERT_TRUE(definition);
    FakeDevice device;
    device.definition = definition.get();
    const auto operation = definition->GetOperationInfo(1);
    ASSERT_TRUE(operation);
    EXPECT_FALSE(operation->BuildRequest(device));
    EXPECT_FALSE(operation->BuildRequestSC(device));
    // The echo check has nothing to compare with: the reply is not taken as normal.
    const auto bytes = Bytes("01 06 00 00 00 00 00 00");
    const auto result = operation->AnalyzeResponse(device, bytes.data(), bytes.size());
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->IsError());
    // The error still carries the operation's id, so a caller can tell which exchange failed.
    EXPECT_EQ(result->GetOperationId(), 1);
    // No response element: neither a reply nor a time-out can be judged.
    EXPECT_FALSE(operation->AnalyzeTimeout(device));
    // A device without a definition gets null from the analysis, unlike the device above, which
    // gets an error result. Callers have to handle both.
    FakeDevice orphan;
    EXPECT_FALSE(operation->BuildRequest(orphan));
    EXPECT_FALSE(operation->AnalyzeResponse(orphan, bytes.data(), bytes.size()));
}

// One write reply and whether it counts as normal; the request it answers follows from file and
// operationId.
struct EchoCase
{
    std::string what;
    std::string file;
    int operationId;
    std::string reply;
    bool normal;
};

// Write replies used to be compared without bounds: an empty or one-byte
// reply counted as normal and a reply longer than the request was read past
// the request block; under Modbus TCP the header's own length failed every
// correct write-multiple reply.
TEST(QueryTest, WriteRepliesAreCheckedAsEchoes)
{
    // The check code is not compared, so 12 34 passes in place of 89 90, while a changed data byte
    // fails. For the write-multiple, the 11-byte request is answered by 8 bytes: address,
    // function, start and quantity, then two bytes that may differ.
    const std::vector<EchoCase> cases = {
        {"RTU echo of write single", kRtuPcsFile, 3, "03 06 02 00 00 00 89 90", true},
        {"RTU check code alone differs", kRtuPcsFile, 3, "03 06 02 00 00 00 12 34", true},
        {"RTU data byte differs", kRtuPcsFile, 3, "03 06 02 00 00 07 89 90", false},
        {"RTU exception reply", kRtuPcsFile, 3, "03 86 02 C3 A1", false},
        {"RTU empty reply", kRtuPcsFile, 3, "", false},
        {"RTU one-byte reply", kRtuPcsFile, 3, "03", false},
        {"RTU two-byte reply", kRtuPcsFile, 3, "03 06", false},
        {"RTU reply longer than the request", kRtuPcsFile, 3, "03 06 02 00 00 00 89 90 00 00 00", false},
        {"RTU write multiple reply", kRtuPcsFile, 5, "03 10 01 00 00 01 00 00", true},
        {"RTU write multiple, wrong count", kRtuPcsFile, 5, "03 10 01 00 00 02 00 00", false},
        {"TCP echo of write single", kTcpMeterFile, 2, "00 01 00 00 00 06 01 06 00 40 00 3C", true},
        {"TCP write single, value differs", kTcpMeterFile, 2, "00 01 00 00 00 06 01 06 00 40 00 3D", false},
        {"TCP write multiple reply", kTcpMeterFile, 3, "00 01 00 00 00 06 01 10 00 50 00 02", true},
        {"TCP write multiple, other unit", kTcpMeterFile, 3, "00 01 00 00 00 06 02 10 00 50 00 02", false},
        {"TCP exception reply", kTcpMeterFile, 3, "00 01 00 00 00 03 01 90 02", false},
        {"TCP header only", kTcpMeterFile, 2, "00 01 00 00 00 06 01", false},
        {"TCP empty reply", kTcpMeterFile, 2, "", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const EchoCase& c = cases[i];
        const auto definition = LoadFixture(c.file);
        ASSERT_TRUE(definition) << i;
        FakeDevice device;
        device.definition = definition.get();
        device.modbusAddress = 3;
        device.unitId = 1;
        // Needed by operation 5, whose request contains a value derived from the rate.
        device.outputRate = 50;
        const auto operation = definition->GetOperationInfo(c.operationId);
        ASSERT_TRUE(operation) << i;
        const auto reply = Bytes(c.reply);
        // An empty reply is passed as a null pointer with length 0, so the analysis must look at
        // the length before it reads.
        const auto result = operation->AnalyzeResponse(device, reply.empty() ? nullptr : reply.data(), reply.size());
        ASSERT_TRUE(result) << i << " " << c.what;
        EXPECT_EQ(result->IsNormal(), c.normal) << i << " " << c.what << " [" << c.reply << "]";
        // Echo checks are decided without the definition's response conditions, so there is no
        // matched condition and no report of a missing match either.
        EXPECT_EQ(result->GetCondition(), nullptr) << i;
        EXPECT_FALSE(result->IsNoConditionMatched()) << i;
        EXPECT_FALSE(result->HasParseError()) << i;
        EXPECT_EQ(result->GetOperationId(), c.operationId) << i;
    }
}

// A write's echo was compared only as far as the reply went, so any prefix
// of the request (four bytes of a write-single frame, a frame without one
// value byte) passed as the echo. The reply must be as long as the echo:
// the request frame for a write-single, address or unit, function, start
// and quantity for a write-multiple.
TEST(QueryTest, AWriteReplyIsItsEchoOnlyAtTheEchosLength)
{
    using Failure = ResponseCondition::ExchangeFailure;
    struct Case
    {
        std::string what;
        std::string file;
        int operationId;
        std::string reply;
        // Tells a reply of the wrong length from one that has other content; kNone is the normal
        // outcome.
        Failure failure;
    };
    // The RTU echoes have 8 bytes and the TCP ones 12. A missing value byte leaves 7 of 8, and the
    // repeated RTU write-multiple has 11 instead of 8, so both fail by length. Exception replies
    // are short as well, 5 bytes on RTU and 9 on TCP, yet are expected as kNotTheEcho, so they
    // have to be recognized before the length decides.
    const std::vector<Case> cases = {
        {"RTU 6: the echo", kRtuPcsFile, 3, "03 06 02 00 00 00 89 90", Failure::kNone},
        {"RTU 6: the first four bytes", kRtuPcsFile, 3, "03 06 02 00", Failure::kWrongLength},
        {"RTU 6: a value byte missing", kRtuPcsFile, 3, "03 06 02 00 00 89 90", Failure::kWrongLength},
        {"RTU 6: one byte too many", kRtuPcsFile, 3, "03 06 02 00 00 00 89 90 00", Failure::kWrongLength},
        {"RTU 6: other content", kRtuPcsFile, 3, "03 06 02 00 00 07 89 90", Failure::kNotTheEcho},
        {"RTU 6: exception", kRtuPcsFile, 3, "03 86 04 C2 A3", Failure::kNotTheEcho},
        {"RTU 6: empty", kRtuPcsFile, 3, "", Failure::kWrongLength},
        {"RTU 16: the echo", kRtuPcsFile, 5, "03 10 01 00 00 01 12 34", Failure::kNone},
        {"RTU 16: the request repeated", kRtuPcsFile, 5, "03 10 01 00 00 01 02 01 F4 AF E7", Failure::kWrongLength},
        {"RTU 16: the first four bytes", kRtuPcsFile, 5, "03 10 01 00", Failure::kWrongLength},
        {"RTU 16: other quantity", kRtuPcsFile, 5, "03 10 01 00 00 02 12 34", Failure::kNotTheEcho},
        {"RTU 16: exception", kRtuPcsFile, 5, "03 90 04 4D C3", Failure::kNotTheEcho},
        {"TCP 6: the echo", kTcpMeterFile, 2, "00 01 00 00 00 06 01 06 00 40 00 3C", Failure::kNone},
        {"TCP 6: no value", kTcpMeterFile, 2, "00 01 00 00 00 04 01 06 00 40", Failure::kWrongLength},
        {"TCP 6: one byte too many", kTcpMeterFile, 2, "00 01 00 00 00 07 01 06 00 40 00 3C 00",
         Failure::kWrongLength},
        {"TCP 6: exception", kTcpMeterFile, 2, "00 01 00 00 00 03 01 86 04", Failure::kNotTheEcho},
        {"TCP 16: the echo", kTcpMeterFile, 3, "00 01 00 00 00 06 01 10 00 50 00 02", Failure::kNone},
        {"TCP 16: no quantity", kTcpMeterFile, 3, "00 01 00 00 00 04 01 10 00 50", Failure::kWrongLength},
        {"TCP 16: the request repeated", kTcpMeterFile, 3, "00 01 00 00 00 0B 01 10 00 50 00 02 04 00 00 01 90",
         Failure::kWrongLength},
        {"TCP 16: other quantity", kTcpMeterFile, 3, "00 01 00 00 00 06 01 10 00 50 00 03", Failure::kNotTheEcho},
        {"TCP 16: empty", kTcpMeterFile, 3, "", Failure::kWrongLength},
    };
    for (const Case& c : cases) {
        const auto definition = LoadFixture(c.file);
        ASSERT_TRUE(definition) << c.what;
        FakeDevice device;
        device.definition = definition.get();
        device.modbusAddress = 3;
        device.unitId = 1;
        device.outputRate = 50;
        const auto reply = Bytes(c.reply);
        const auto result = definition->GetOperationInfo(c.operationId)
                                ->AnalyzeResponse(device, reply.empty() ? nullptr : reply.data(), reply.size());
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->GetExchangeFailure(), c.failure) << c.what;
        // Ties the two results together: a reply is normal exactly when no exchange failure is
        // recorded.
        EXPECT_EQ(result->IsNormal(), c.failure == Failure::kNone) << c.what;
        EXPECT_EQ(result->GetOperationId(), c.operationId) << c.what;
    }
}

// Protocol and function together choose the check. The ASCII cases with functions 16 and 05 get
// the echo check, whereas a read function, the RS232 protocol or a function that is not a number
// leads to the response check.
TEST(QueryTest, WhichCheckAReplyGets)
{
    struct Case
    {
        std::string protocol;
        std::string function;
        std::string reply;
        // Echo checks never report a parse error; the response check does for
        // a frame that cannot be walked.
        bool echo;
    };
    // For ASCII and function 16 the request is 02 31 36 30 30. The reply 02 31 36 30 03 has the
    // same five bytes in length and differs just in the last one, which is not compared, so it
    // passes.
    const std::vector<Case> cases = {
        // The request is 02, the function in two characters, "00": the echo
        // is as long, its last two bytes not compared.
        {"ASCII", "16", "02 31 36 30 03", true},
        {"ASCII", "05", "02 30 35 30 03", true},
        {"ModbusRTU", "3", "02 30 35 03", false},
        {"RS232", "6", "02 30 36 03", false},
        {"ModbusRTU", "write", "02 30 36 03", false},
    };
    TempDir dir;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The response layout has a single SlaveAddress variable, too little to walk a reply with.
        // That makes the response check report a parse error and so reveals which check ran.
        const auto definition = LoadText(
            dir, "<lggrdev:Device><lggrdev:DeviceInfo><lggrdev:RS485Mode>" + c.protocol +
                     "</lggrdev:RS485Mode></lggrdev:DeviceInfo><lggrdev:Operations>"
                     "<lggrdev:OperationInfo Mode=\"m\" OperationId=\"1\"><lggrdev:Query QueryId=\"1\" Function=\"" +
                     c.function +
                     "\"/><lggrdev:Response><lggrdev:ResponseId>1</lggrdev:ResponseId></lggrdev:Response>"
                     "</lggrdev:OperationInfo></lggrdev:Operations><lggrdev:Properties><lggrdev:Queries>"
                     "<lggrdev:QueryInfo Name=\"q\" QueryId=\"1\">"
                     "<lggrdev:VariableInfo Type=\"char\" Name=\"Start\" DefaultValue=\"2\"/>"
                     "<lggrdev:VariableInfo Type=\"hexBinary2\" Name=\"Function\"/>"
                     "<lggrdev:VariableInfo Type=\"hexBinary2\" Name=\"Pad\" DefaultValue=\"00\"/>"
                     "</lggrdev:QueryInfo></lggrdev:Queries><lggrdev:Responses>"
                     "<lggrdev:ResponseInfo Name=\"r\" ResponseId=\"1\">"
                     "<lggrdev:VariableInfo Type=\"char\" Name=\"SlaveAddress\"/>"
                     "</lggrdev:ResponseInfo></lggrdev:Responses></lggrdev:Properties></lggrdev:Device>");
        ASSERT_TRUE(definition) << i;
        FakeDevice device;
        device.definition = definition.get();
        device.modbusAddress = 9;
        const auto reply = Bytes(c.reply);
        const auto result = definition->GetOperationInfo(1)->AnalyzeResponse(device, reply.data(), reply.size());
        ASSERT_TRUE(result) << i << " " << c.protocol << " " << c.function;
        EXPECT_EQ(!result->HasParseError(), c.echo) << i << " " << c.protocol << " " << c.function;
        // For the other rows the parse error already decides the case, so their normal state is
        // not examined.
        if (c.echo) {
            EXPECT_TRUE(result->IsNormal()) << i << " " << c.protocol << " " << c.function;
        }
    }
}

} // namespace
} // namespace test
} // namespace tarn
