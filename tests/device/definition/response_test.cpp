/*
 * Checks how a device reply, or the lack of one, is judged against the conditions of an XML
 * definition and then decoded into measurements. The tests go from the inside out: single
 * conditions evaluated on raw register bytes, then a response that tries its conditions in
 * document order, then a whole operation that is handed a Modbus RTU frame. Helpers build the
 * condition XML and the frames, and one fixture definition supplies the variables for the
 * operation-level tests. Devices are fakes that must be given a definition and a matching Modbus
 * address before a frame is analysed, and that collect the decoded values for comparison.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/xml_node.h"
#include "definition_files.h"
#include "device/condition.h"
#include "device/fake_device.h"
#include "device/query.h"
#include "device/response.h"
#include "device/response_condition.h"
#include "device/variable_maker.h"
#include "device/variables.h"
#include "support/device_frames.h"

namespace tarn {
namespace test {
namespace {

// Builds the node tree for a fragment whose lggrdev prefix is not declared anywhere in the text,
// so the tests depend on this form of the call accepting that. Some callers dereference the result
// at once, so a text that fails to parse would crash there instead of failing an assertion.
XmlNodePtr Parse(const std::string& text)
{
    return XmlNode::ParseText(text, nullptr, false);
}

// Writes one comparison element. The tag around the value follows from the element name:
// CompareBit and CompareNotBit both contain "Bit" and get CompareVariableBit, while CompareValue
// and CompareNotValue get CompareVariableValue. The arguments go into the XML unescaped, so they
// must not contain markup characters.
std::string Term(const std::string& element, const std::string& name, const std::string& value)
{
    const std::string valueTag = element.find("Bit") != std::string::npos ? "lggrdev:CompareVariableBit"
                                                                            : "lggrdev:CompareVariableValue";
    return "<lggrdev:" + element + "><lggrdev:CompareVariableName>" + name + "</lggrdev:CompareVariableName><" +
           valueTag + ">" + value + "</" + valueTag + "></lggrdev:" + element + ">";
}

TEST(ConditionTest, ModesTermsAndStatusCodes)
{
    // Only A and C have a StatusCode. B and F have none, which is what lets the cases below show
    // the "unknown" fallback.
    const auto variablesNode = Parse(
        "<lggrdev:Variables>"
        "<lggrdev:VariableInfo Type=\"uint16\" Name=\"A\" Address=\"0\" StatusCode=\"SA\"/>"
        "<lggrdev:VariableInfo Type=\"uint16\" Name=\"B\" Address=\"1\"/>"
        "<lggrdev:VariableInfo Type=\"uint16\" Name=\"C\" Address=\"2\" StatusCode=\"SC\"/>"
        "<lggrdev:VariableInfo Type=\"bitfield16\" Name=\"F\" Address=\"3\"/>"
        "</lggrdev:Variables>");
    ASSERT_TRUE(variablesNode);
    const auto variables = Variables::Load(*variablesNode);
    ASSERT_TRUE(variables);
    // Two bytes per register, high byte first, starting at address 0: A is 1, B is 2, C is 3 and F
    // is 5.
    const auto data = Bytes("00 01 00 02 00 03 00 05");

    struct Case
    {
        // Becomes the element name around the conditions, Normal or Error, and so decides whether
        // a match counts as normal.
        std::string kind;
        std::string conditions;  // the lggrdev:Condition children
        bool matches;
        bool normal;
        // The lists are compared as text through Names: "null" stands for a result that has no
        // list, "[]" for a list that is present but empty. For cases that do not match, these
        // strings stay blank and are not compared.
        std::string occurring;
        std::string notOccurring;
        std::string statusCode;
    };
    // The letter is the variable and the digit the value compared with. Given the data above, a1,
    // b2 and c3 hold, while b9 and c9 do not. X is not declared, so x1 finds no variable.
    const std::string a1 = Term("CompareValue", "A", "1");
    const std::string b9 = Term("CompareValue", "B", "9");
    const std::string c9 = Term("CompareValue", "C", "9");
    const std::string c3 = Term("CompareValue", "C", "3");
    const std::string b2 = Term("CompareValue", "B", "2");
    const std::string x1 = Term("CompareValue", "X", "1");
    // A mode of "-" leaves the Mode attribute out altogether, which differs from writing an empty
    // one.
    auto cond = [](const std::string& mode, const std::string& terms) {
        return "<lggrdev:Condition" + (mode == "-" ? std::string() : " Mode=\"" + mode + "\"") + ">" + terms +
               "</lggrdev:Condition>";
    };
    // OR needs one term that holds, AND needs every found term to hold, and a missing Mode acts
    // like OR. A term whose variable is unknown enters neither list and does not spoil an AND: x1
    // with a1 still matches with [A] and []. The status code of a normal match comes from the
    // first occurring variable, so c3 before a1 gives SC, and b2 before c3 gives "unknown" because
    // B has none. Errors get an empty code. Mode names are case-sensitive, and TIMEOUT does not
    // match when there is data.
    const std::vector<Case> cases = {
        {"Normal", cond("OR", a1 + b9 + c9), true, true, "[A]", "[B,C]", "SA"},
        {"Error", cond("OR", a1 + b9 + c9), true, false, "[A]", "[B,C]", ""},
        {"Normal", cond("OR", b9 + c9), false, false, "", "", ""},
        {"Normal", cond("-", x1 + b9 + a1), true, true, "[A]", "[B]", "SA"},
        {"Normal", cond("AND", x1 + a1), true, true, "[A]", "[]", "SA"},
        {"Normal", cond("AND", a1 + b9), false, false, "", "", ""},
        {"Normal", cond("AND", b9 + c9), false, false, "", "", ""},
        {"Normal", cond("AND", a1 + c3), true, true, "[A,C]", "[]", "SA"},
        {"Normal", cond("OR", c3 + a1), true, true, "[C,A]", "[]", "SC"},
        {"Normal", cond("OR", b2 + c3), true, true, "[B,C]", "[]", "unknown"},
        {"Error", cond("TRUE", ""), true, false, "null", "null", ""},
        {"Normal", cond("TRUE", b9), true, true, "null", "null", ""},
        {"Normal", cond("FALSE", a1), false, false, "", "", ""},
        {"Normal", cond("TIMEOUT", a1), false, false, "", "", ""},
        {"Normal", cond("or", a1), false, false, "", "", ""},
        {"Normal", cond("and", a1), false, false, "", "", ""},
        {"Normal", cond("true", a1), false, false, "", "", ""},
        {"Normal", cond("OR", Term("CompareNotValue", "B", "9") + Term("CompareNotValue", "X", "9")), true, true,
         "[B]", "[]", "unknown"},
        {"Normal", cond("OR", Term("CompareNotValue", "B", "2")), false, false, "", "", ""},
        {"Normal", cond("OR", Term("CompareBit", "F", "3") + Term("CompareBit", "F", "2")), true, true, "[F]", "[F]",
         "unknown"},
        {"Normal", cond("OR", Term("CompareNotBit", "F", "2") + Term("CompareNotBit", "F", "1")), true, true, "[F]",
         "[F]", "unknown"},
        // Terms of every Condition child count; the last child's mode decides.
        {"Normal", cond("AND", b9) + cond("OR", a1), true, true, "[A]", "[B]", "SA"},
    };
    // Each case is evaluated twice, first with the variables and then, if it matched, without
    // them. The index is streamed into the failure messages because all cases share the same
    // assertions.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string text = "<lggrdev:" + c.kind + ">" + c.conditions + "</lggrdev:" + c.kind + ">";
        const auto node = Parse(text);
        ASSERT_TRUE(node) << i;
        const auto condition = Condition::Create(*node);
        ASSERT_TRUE(condition) << i;
        // The final 0 is the address of the first register in the data, so a variable's Address is
        // here also its register index.
        const auto result = condition->Evaluate(variables.get(), data.data(), data.size(), 0);
        // This has to be an ASSERT: with a mismatch, the loop would go on to dereference an empty
        // result or skip a case that should have matched.
        ASSERT_EQ(static_cast<bool>(result), c.matches) << i << " " << text;
        if (!result) {
            continue;
        }
        EXPECT_EQ(result->IsNormal(), c.normal) << i << " " << text;
        // Pointer identity is checked, so the result must refer to the very condition that
        // produced it and not to a copy.
        EXPECT_EQ(result->GetCondition(), condition.get()) << i;
        EXPECT_EQ(Names(result->GetOccurringList()), c.occurring) << i << " " << text;
        EXPECT_EQ(Names(result->GetNotOccurringList()), c.notOccurring) << i << " " << text;
        EXPECT_EQ(result->GetStatusCode(), c.statusCode) << i << " " << text;
        // Without variables no term finds its variable.
        const auto without = condition->Evaluate(nullptr, data.data(), data.size(), 0);
        // TRUE matches without looking at its terms, so it is the one mode that still matches
        // here. An AND whose terms all go unfound does not match, although unknown terms are
        // otherwise skipped: at least one variable has to be found. Cases that gave no result
        // above do not reach this check.
        EXPECT_EQ(static_cast<bool>(without), c.conditions.find("TRUE") != std::string::npos) << i;
    }
}

TEST(ConditionTest, CreateActionsTimeoutAndText)
{
    // A TIMEOUT condition inside an Error, with two operation ids in its action, the second
    // written with a leading space and a zero.
    const auto condition = Condition::Create(*Parse(
        "<lggrdev:Error><lggrdev:Condition Mode=\"TIMEOUT\"/><lggrdev:Action><lggrdev:OperationId>3"
        "</lggrdev:OperationId><lggrdev:OperationId> 05</lggrdev:OperationId></lggrdev:Action></lggrdev:Error>"));
    ASSERT_TRUE(condition);
    EXPECT_FALSE(condition->IsNormal());
    // The last OperationId wins, and " 05" is read as the number 5.
    EXPECT_EQ(condition->GetActionOperationId(), 5);
    EXPECT_EQ(condition->ToString(), " ConditionType [lggrdev:Error] Action[5]");
    // CheckTimeout is the counterpart of Evaluate for a reply that did not arrive. It takes no
    // data, so its result has no occurring list.
    const auto timeout = condition->CheckTimeout();
    ASSERT_TRUE(timeout);
    EXPECT_TRUE(timeout->IsError());
    EXPECT_EQ(timeout->GetCondition(), condition.get());
    EXPECT_EQ(timeout->GetOccurringList(), nullptr);
    // The operation id is still -1 because the condition was asked directly; results that come
    // through an operation carry that operation's id. The two spaces before ConditionType are
    // intended: one ends the result's own text, the other begins the condition's text.
    EXPECT_EQ(timeout->ToString(), "OperationId [-1] IsNormal[0]  ConditionType [lggrdev:Error] Action[5]");

    // The smallest condition that can be created. The absent Mode is reported as an empty string
    // although evaluation treats it like OR, and a missing action is reported as -1.
    const auto plain = Condition::Create(*Parse("<lggrdev:Normal><lggrdev:Condition/></lggrdev:Normal>"));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->IsNormal());
    EXPECT_EQ(plain->GetMode(), "");
    EXPECT_EQ(plain->GetActionOperationId(), -1);
    EXPECT_FALSE(plain->CheckTimeout());

    // Creation fails as a whole for an element that is neither Normal nor Error, and also for an
    // operation id that is not a number. It does not fall back to -1 in that case.
    EXPECT_FALSE(Condition::Create(*Parse("<lggrdev:Warning/>")));
    EXPECT_FALSE(Condition::Create(*Parse(
        "<lggrdev:Error><lggrdev:Action><lggrdev:OperationId>next</lggrdev:OperationId></lggrdev:Action>"
        "</lggrdev:Error>")));
    // With no condition attached, the text stops after the normal flag and its trailing space.
    EXPECT_EQ(std::make_shared<ResponseCondition>(true, 1)->ToString(), "OperationId [-1] IsNormal[1] ");
}

// Registers 100..109 of the PCS fixture as the first operation reads them.
std::vector<unsigned char> PcsRegisters(unsigned alarmWord, unsigned runState)
{
    // Eight registers, high byte first: 3456, 1234, 2000, 1500, then the 32-bit pairs 3300 and
    // 123456. They fill addresses 100 to 107, so the alarm word lands at 108 and the run state at
    // 109, 20 bytes in all.
    auto data = Bytes("0D 80 04 D2 07 D0 05 DC 00 00 0C E4 00 01 E2 40");
    data.push_back(static_cast<unsigned char>(alarmWord >> 8));
    data.push_back(static_cast<unsigned char>(alarmWord & 0xFF));
    data.push_back(static_cast<unsigned char>(runState >> 8));
    data.push_back(static_cast<unsigned char>(runState & 0xFF));
    return data;
}

// Frames registers as a read reply: slave address, function 3, byte count, the registers, then the
// check code. The count has to fit in one byte, so at most 255 bytes of registers can be
// described. Twenty bytes of registers give a frame of 3 + 20 + 2 = 25.
std::vector<unsigned char> RtuReply(unsigned char address, const std::vector<unsigned char>& registers)
{
    std::vector<unsigned char> frame = {address, 0x03, static_cast<unsigned char>(registers.size())};
    frame.insert(frame.end(), registers.begin(), registers.end());
    return WithCrc(frame);
}

TEST(ResponseTest, PcsRepliesGiveConditionsErrorsAndValues)
{
    const auto definition = LoadFixture(kRtuPcsFile);
    ASSERT_TRUE(definition);
    const auto operation = definition->GetOperationInfo(1);
    ASSERT_TRUE(operation);

    struct Case
    {
        std::string what;
        std::vector<unsigned char> reply;
        // A parse error still yields a result object, which is neither normal nor marked as
        // unmatched. That differs from the replies for which no result is returned at all.
        bool parseError;
        bool normal;
        bool noConditionMatched;
        std::string occurring;
        std::string notOccurring;
        std::string statusCode;
    };
    auto corrupt = RtuReply(3, PcsRegisters(0, 1));
    // Index 5 follows the three header bytes and register 100, so this turns the high byte of
    // register 101 from 04 into 05. The check code was computed beforehand and no longer fits.
    corrupt[5] ^= 0x01;
    // In the alarm word 0x0011 two bits are set, which are reported as GridFault and FanFault. The
    // stopped device with no alarm matches no condition and still counts as normal; only the
    // separate flag tells it apart from a real match. The run state's status code "0001" appears
    // only when the normal condition matched.
    const std::vector<Case> cases = {
        {"running", RtuReply(3, PcsRegisters(0, 1)), false, true, false, "[RunState]", "[]", "0001"},
        // The error condition comes first; without an action its lists are the
        // error-code check's.
        {"grid and fan faults while running", RtuReply(3, PcsRegisters(0x0011, 1)), false, false, false,
         "[GridFault,FanFault]", "[AlarmWord,OverTemperature]", ""},
        {"stopped, no alarm", RtuReply(3, PcsRegisters(0, 0)), false, true, true, "null", "null", ""},
        {"check code broken", corrupt, true, false, false, "null", "null", ""},
        {"other slave", RtuReply(4, PcsRegisters(0, 1)), true, false, false, "null", "null", ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A new fake for each case, so nothing recorded for one reply can affect the next.
        FakeDevice device;
        device.definition = definition.get();
        device.modbusAddress = 3;
        // The case is const, so the analysis gets a modifiable copy and the table stays as
        // written.
        auto reply = c.reply;
        const auto result = operation->AnalyzeResponse(device, reply.data(), reply.size());
        ASSERT_TRUE(result) << i << " " << c.what;
        EXPECT_EQ(result->HasParseError(), c.parseError) << i << " " << c.what;
        EXPECT_EQ(result->IsNormal(), c.normal) << i << " " << c.what;
        EXPECT_EQ(result->IsNoConditionMatched(), c.noConditionMatched) << i << " " << c.what;
        EXPECT_EQ(Names(result->GetOccurringList()), c.occurring) << i << " " << c.what;
        EXPECT_EQ(Names(result->GetNotOccurringList()), c.notOccurring) << i << " " << c.what;
        EXPECT_EQ(result->GetStatusCode(), c.statusCode) << i << " " << c.what;
        EXPECT_EQ(result->GetOperationId(), 1) << i;
        // The data pointer must be null after a parse error. The length and address checks further
        // down apply only to replies that were accepted.
        if (c.parseError) {
            EXPECT_EQ(result->GetDataStart(), nullptr) << i;
            continue;
        }
        // The length counts register bytes only, ten registers of two bytes, while the frame
        // length of 25 also includes the header and the check code. The base address 100 comes
        // from the query, since the reply itself carries no register address.
        EXPECT_EQ(result->GetDataLength(), 20u) << i;
        EXPECT_EQ(result->GetBaseAddress(), 100) << i;
        EXPECT_EQ(result->GetFrameLength(), 25u) << i;
    }

    // The occurring error records carry their bit's attributes.
    FakeDevice device;
    device.definition = definition.get();
    device.modbusAddress = 3;
    // Only the lowest alarm bit is set, so exactly one error record is expected.
    auto faults = RtuReply(3, PcsRegisters(0x0001, 1));
    const auto fault = operation->AnalyzeResponse(device, faults.data(), faults.size());
    ASSERT_TRUE(fault && fault->GetOccurringList());
    ASSERT_EQ(fault->GetOccurringList()->size(), 1u);
    const auto& grid = fault->GetOccurringList()->front();
    EXPECT_EQ(grid->GetErrCode(), "E101");
    EXPECT_EQ(grid->GetErrLevel(), "2");
    EXPECT_EQ(grid->GetDesc(), "Grid voltage out of range");
    // The record carries the address of the alarm register it was read from: 108 is the ninth
    // register of a block starting at 100.
    EXPECT_EQ(grid->GetAddress(), 108);
}

// Takes the same path as a live reply: analyse the frame, then pass the result's data, length and
// base address to the variables and to the structures, which report to the device.
TEST(ResponseTest, ReplyDecodesIntoTheDevice)
{
    const auto definition = LoadFixture(kRtuPcsFile);
    ASSERT_TRUE(definition);
    FakeDevice device;
    device.definition = definition.get();
    device.modbusAddress = 3;
    auto reply = RtuReply(3, PcsRegisters(0, 1));
    const auto result = definition->GetOperationInfo(1)->AnalyzeResponse(device, reply.data(), reply.size());
    ASSERT_TRUE(result && result->GetDataStart());
    // Both calls append to the same list in the fake, and the check below compares by index, so
    // variables first and structures second is part of the expectation.
    definition->GetVariables()->SetMeasurementData(device, result->GetDataStart(), result->GetDataLength(),
                                                   result->GetBaseAddress());
    definition->GetStructures()->SetMeasurementData(device, result->GetDataStart(), result->GetDataLength(),
                                                    result->GetBaseAddress());
    struct Expected
    {
        std::string item;
        int scale;
        double value;
        std::string unit;
    };
    // The scale factor travels beside the value and is not applied to it: register 100 holds 0D80
    // and is reported as 3456 with scale 1. Registers 102 and 103, the alarm word and the run
    // state do not show up as entries of their own.
    const std::vector<Expected> expected = {
        {"101100", 1, 3456, "V"}, {"101101", 2, 1234, "A"}, {"111202", 0, 3300, "W"},
        {"114202", 1, 123456, "kWh"}, {"101102", 0, 3.5, "kW"},
    };
    // The count has to be settled first, because the loop indexes the device's list by the
    // expected size. It also catches values that should not have been reported.
    ASSERT_EQ(device.values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(device.values[i].branchNumber, "00") << i;
        EXPECT_EQ(device.values[i].measurementId, expected[i].item) << i;
        EXPECT_EQ(device.values[i].scaleFactor, expected[i].scale) << i;
        EXPECT_DOUBLE_EQ(device.values[i].value, expected[i].value) << i;
        EXPECT_EQ(device.values[i].unit, expected[i].unit) << i;
    }
}

// Calls the response directly with conditions written here, while variables and query still come
// from the fixture. This makes it possible to vary the order and the actions without a definition
// file for each case.
TEST(ResponseTest, ConditionOrderAndActions)
{
    const auto definition = LoadFixture(kRtuPcsFile);
    ASSERT_TRUE(definition);
    // A reference into the definition, which therefore has to stay alive for the whole test.
    const Query& query = definition->GetOperationInfo(1)->GetQuery();
    const std::string grid = Term("CompareBit", "GridFault", "1");
    const std::string running = Term("CompareValue", "RunState", "1");
    const std::string action3 = "<lggrdev:Action><lggrdev:OperationId>3</lggrdev:OperationId></lggrdev:Action>";
    auto error = [](const std::string& mode, const std::string& terms, const std::string& action) {
        return "<lggrdev:Error><lggrdev:Condition Mode=\"" + mode + "\">" + terms + "</lggrdev:Condition>" + action +
               "</lggrdev:Error>";
    };
    auto normal = [](const std::string& mode, const std::string& terms) {
        return "<lggrdev:Normal><lggrdev:Condition Mode=\"" + mode + "\">" + terms + "</lggrdev:Condition>" +
               "</lggrdev:Normal>";
    };
    struct Case
    {
        std::string conditions;
        bool normal;
        bool noConditionMatched;
        int action;  // -2: no condition attached
        std::string occurring;
        std::string notOccurring;
        std::string statusCode;
    };
    // Each case sees the alarm word 0x0001 and run state 1, so both the grid and the running term
    // hold. The first matching condition in document order wins: error before normal gives an
    // error, normal before error gives a normal result although the fault bit is set. A TIMEOUT
    // condition is passed over when a reply exists, so a following TRUE still matches. If nothing
    // matches, the result is normal, flagged as unmatched and has no condition.
    const std::vector<Case> cases = {
        // With an action the lists are the matched terms'.
        {error("OR", grid, action3), false, false, 3, "[GridFault]", "[]", ""},
        // Without one they come from the error-code check.
        {error("OR", grid, ""), false, false, -1, "[GridFault]", "[AlarmWord,OverTemperature,FanFault]", ""},
        {error("AND", grid + running, action3) + normal("OR", running), false, false, 3, "[GridFault,RunState]",
         "[]", ""},
        {normal("OR", running) + error("OR", grid, ""), true, false, -1, "[RunState]", "[]", "0001"},
        {"", true, true, -2, "null", "null", ""},
        {error("TIMEOUT", "", action3), true, true, -2, "null", "null", ""},
        {error("TIMEOUT", "", action3) + normal("TRUE", ""), true, false, -1, "null", "null", ""},
        {error("or", grid, action3), true, true, -2, "null", "null", ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto node = Parse("<lggrdev:Response><lggrdev:ResponseId>1</lggrdev:ResponseId>" + c.conditions +
                                "</lggrdev:Response>");
        ASSERT_TRUE(node) << i;
        const auto response = Response::Create(*node);
        ASSERT_TRUE(response) << i;
        FakeDevice device;
        device.definition = definition.get();
        device.modbusAddress = 3;
        auto reply = RtuReply(3, PcsRegisters(0x0001, 1));
        // The 100 is the address of the first register in the reply, and without it GridFault and
        // RunState could not be located in the data.
        const auto result = response->CheckResponse(device, reply.data(), reply.size(), 100, query);
        ASSERT_TRUE(result) << i << " " << c.conditions;
        EXPECT_EQ(result->IsNormal(), c.normal) << i << " " << c.conditions;
        EXPECT_EQ(result->IsNoConditionMatched(), c.noConditionMatched) << i << " " << c.conditions;
        // Keeps two situations apart: -1 is a matched condition without an action, -2 is no
        // condition at all.
        EXPECT_EQ(result->GetCondition() ? result->GetCondition()->GetActionOperationId() : -2, c.action) << i;
        EXPECT_EQ(Names(result->GetOccurringList()), c.occurring) << i << " " << c.conditions;
        EXPECT_EQ(Names(result->GetNotOccurringList()), c.notOccurring) << i << " " << c.conditions;
        EXPECT_EQ(result->GetStatusCode(), c.statusCode) << i << " " << c.conditions;
    }
}

// A result kept after its reply used to point into the reply buffer, which
// the channel reuses for the next exchange; it now keeps its own copy.
TEST(ResponseTest, ResultOutlivesTheReplyBuffer)
{
    const auto definition = LoadFixture(kRtuPcsFile);
    ASSERT_TRUE(definition);
    FakeDevice device;
    device.definition = definition.get();
    device.modbusAddress = 3;
    // Declared outside the inner block so that it is still there when the buffer is gone.
    std::shared_ptr<ResponseCondition> result;
    {
        auto buffer = std::make_unique<std::vector<unsigned char>>(RtuReply(3, PcsRegisters(0, 1)));
        result = definition->GetOperationInfo(1)->AnalyzeResponse(device, buffer->data(), buffer->size());
        // Overwriting before the buffer is freed makes a leftover pointer easier to notice, since
        // memory that was only released might still hold the old bytes.
        std::memset(buffer->data(), 0xAA, buffer->size());
    }
    ASSERT_TRUE(result && result->GetDataStart());
    // The copy covers the 20 register bytes without header or check code.
    EXPECT_EQ(Hex(result->GetDataStart(), result->GetDataLength()), Hex(PcsRegisters(0, 1)));
}

// In these situations the caller gets an empty pointer, not a result with a parse error, so
// callers have to test for it before reading any flag.
TEST(ResponseTest, UnusableRepliesGiveNoResult)
{
    const auto definition = LoadFixture(kRtuPcsFile);
    ASSERT_TRUE(definition);
    FakeDevice device;
    device.definition = definition.get();
    device.modbusAddress = 3;
    device.physicalId = "0103";
    {
        // Ten registers asked, four answered.
        LogCapture log;
        // The frame is well formed and comes from the right slave; only its 8 register bytes fall
        // short of the 20 that ten registers need.
        auto reply = RtuReply(3, Bytes("00 01 00 02 00 03 00 04"));
        EXPECT_FALSE(definition->GetOperationInfo(1)->AnalyzeResponse(device, reply.data(), reply.size()));
        EXPECT_TRUE(log.Contains("[0103] could not get expected data length. Receive:[8] Expected[20]")) << log.Text();
    }
    TempDir dir;
    // Operation 1 has a response element that carries just the id 4 and no conditions, and
    // operation 2 has a query but no response element.
    const auto orphan = LoadText(
        dir, "<lggrdev:Device><lggrdev:DeviceInfo><lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode>"
             "</lggrdev:DeviceInfo><lggrdev:Operations><lggrdev:OperationInfo Mode=\"m\" OperationId=\"1\">"
             "<lggrdev:Query QueryId=\"1\" Function=\"3\" Number=\"1\"/><lggrdev:Response><lggrdev:ResponseId>4"
             "</lggrdev:ResponseId></lggrdev:Response></lggrdev:OperationInfo>"
             "<lggrdev:OperationInfo Mode=\"m\" OperationId=\"2\"><lggrdev:Query QueryId=\"1\" Function=\"3\"/>"
             "</lggrdev:OperationInfo></lggrdev:Operations></lggrdev:Device>");
    ASSERT_TRUE(orphan);
    FakeDevice other;
    other.definition = orphan.get();
    other.physicalId = "0207";
    // Address 1 is the fake's default Modbus address, and one register is what operation 1 asks
    // for, so neither the address nor the length is the reason for the refusal.
    auto reply = RtuReply(1, Bytes("00 01"));
    {
        LogCapture log;
        EXPECT_FALSE(orphan->GetOperationInfo(1)->AnalyzeResponse(other, reply.data(), reply.size()));
        EXPECT_TRUE(log.Contains("[0207] Response info does not exist.")) << log.Text();
    }
    // An operation without a response element cannot judge its reply.
    EXPECT_FALSE(orphan->GetOperationInfo(2)->AnalyzeResponse(other, reply.data(), reply.size()));
    // The same holds when there is no reply at all: without a response there is no timeout
    // condition to consult.
    EXPECT_FALSE(orphan->GetOperationInfo(2)->AnalyzeTimeout(other));
}

TEST(ResponseTest, MissingReplyIsJudgedByTheFirstTimeoutCondition)
{
    const auto definition = LoadFixture(kRtuPcsFile);
    ASSERT_TRUE(definition);
    FakeDevice device;
    device.definition = definition.get();
    // No frame is involved, so the device needs a definition but no particular Modbus address.
    const auto timeout = definition->GetOperationInfo(1)->AnalyzeTimeout(device);
    ASSERT_TRUE(timeout);
    EXPECT_TRUE(timeout->IsError());
    // The operation puts its own id on the result, unlike a condition that is asked directly.
    EXPECT_EQ(timeout->GetOperationId(), 1);
    ASSERT_NE(timeout->GetCondition(), nullptr);
    EXPECT_EQ(timeout->GetCondition()->GetActionOperationId(), 7);
    // The second operation's response has no TIMEOUT condition.
    EXPECT_FALSE(definition->GetOperationInfo(2)->AnalyzeTimeout(device));

    // Two TIMEOUT conditions, the normal one first. The result below is normal, so position
    // decides and an error gets no priority. The missing ResponseId is accepted and reported as
    // -1.
    const auto response = Response::Create(*Parse(
        "<lggrdev:Response><lggrdev:Normal><lggrdev:Condition Mode=\"TIMEOUT\"/></lggrdev:Normal>"
        "<lggrdev:Error><lggrdev:Condition Mode=\"TIMEOUT\"/></lggrdev:Error></lggrdev:Response>"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->GetResponseId(), -1);
    const auto first = response->AnalyzeTimeout(device);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->IsNormal());
    // The element name must be exactly Response, and an id that is present must be a number: "one"
    // makes creation fail, whereas leaving it out does not.
    EXPECT_FALSE(Response::Create(*Parse("<lggrdev:Responses/>")));
    EXPECT_FALSE(Response::Create(*Parse("<lggrdev:Response><lggrdev:ResponseId>one</lggrdev:ResponseId>"
                                         "</lggrdev:Response>")));
}

} // namespace
} // namespace test
} // namespace tarn
