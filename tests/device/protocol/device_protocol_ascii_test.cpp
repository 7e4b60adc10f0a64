/*
 * Checks how ASCII request frames are built and replies taken apart, mostly through tables whose
 * rows pair a frame with the outcome it must give. RequestFields and ReplyFields supply the usual
 * layouts, and the check codes in the frames are worked out so that a row fails at the point it is
 * meant to test. Parsed texts are stored in the VariablesDefinition attached to the device, so the
 * tables build a fresh one for each row. A reply refused for its address, code or length yields no
 * data pointer, while one whose data merely fails to map keeps its pointer beside the error flag.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "device/protocol/device_protocol_ascii.h"
#include "device/protocol/protocol_test_support.h"

namespace tarn {
namespace test {
namespace {

const std::string kAscii = "ASCII";

// Variables of the replies below: fixed-width at 20 and 21, CSV at 10 to 12,
// a unit flag at 30 for the value at 31.
const char* const kVariables =
    "<lggrdev:VariableInfo Name=\"Power\" Type=\"hexBinary2\" Address=\"20\" MeasurementId=\"103202\" Unit=\"W\"/>"
    "<lggrdev:VariableInfo Name=\"Voltage\" Type=\"string\" Number=\"4\" Address=\"21\" MeasurementId=\"107202\" "
    "Unit=\"V\"/>"
    "<lggrdev:VariableInfo Name=\"A\" Type=\"string\" Number=\"2\" Address=\"10\"/>"
    "<lggrdev:VariableInfo Name=\"B\" Type=\"string\" Number=\"2\" Address=\"11\"/>"
    "<lggrdev:VariableInfo Name=\"C\" Type=\"string\" Number=\"2\" Address=\"12\"/>"
    "<lggrdev:VariableInfo Name=\"unit\" Type=\"unit\" Address=\"30\" Bit=\"1\" target=\"31\" DefaultValue=\"kWh\"/>"
    "<lggrdev:VariableInfo Name=\"Energy\" Type=\"string\" Number=\"2\" Address=\"31\" Unit=\"Wh\" "
    "MeasurementId=\"113202\"/>";

// A variable that is not in the definition comes back as a marker text, so a failed comparison
// tells it apart from a variable whose text is empty.
std::string TextOf(const VariablesDefinition& definition, const std::string& name)
{
    const auto variable = definition.GetVariables()->GetVariable(name);
    return variable ? variable->GetReceivedText() : "<missing " + name + ">";
}

// Request: ':' address command code CR.
VariableList RequestFields(const std::string& checkType = "hexBinary2")
{
    return MakeFields({{"Start", "hexBinary", {{"DefaultValue", ":"}}},
                       {"SlaveAddress", "hexBinary2", {}},
                       {"Command", "hexBinary2", {{"DefaultValue", "RD"}}},
                       {"ErrorCheck", checkType, {}},
                       {"End", "hexBinary", {{"DefaultValue", "\r"}}}});
}

// Reply: ':' address data code CR, or with BCC-1 ':' address data CR code.
VariableList ReplyFields(const std::string& dataName = "Data", const std::string& dataType = "unknown",
                         bool codeLast = false)
{
    // The start byte and the two address characters put the data at offset 3, which is the offset
    // the tests below compare result->data against.
    std::vector<FieldSpec> specs = {{"Start", "hexBinary", {}},
                                    {"SlaveAddress", "hexBinary2", {}},
                                    {dataName, dataType, {}}};
    // The code after CR is a single raw byte, hence hexBinary, while the code before CR is two hex
    // characters, hence hexBinary2. Rows using BCC-1 on a reply need codeLast.
    if (codeLast) {
        specs.push_back({"End", "hexBinary", {}});
        specs.push_back({"ErrorCheck", "hexBinary", {}});
    } else {
        specs.push_back({"ErrorCheck", "hexBinary2", {}});
        specs.push_back({"End", "hexBinary", {}});
    }
    return MakeFields(specs);
}

TEST(DeviceProtocolASCII, BuildsRequestsWithEachCheckForm)
{
    // Worked on "01RD": BCC-1 is the XOR 30^31^52^44 = 17 written as one raw byte, and BCC-4 is
    // the same value as two hex characters. BCC-2 is the sum 30+31+52+44 = F7. BCC-3 adds the
    // start byte 3A as well, giving 131, of which the low byte 31 is kept. The lower-case row
    // shows that the name's case does not matter, and CRC, which is no ASCII check, leaves out the
    // code but keeps the terminator.
    const struct
    {
        std::string checkName;
        std::string frame;
    } rows[] = {
        {"BCC-1", ":01RD\x17\r"},
        {"BCC-2", ":01RDF7\r"},
        {"bcc-3", ":01RD31\r"},
        {"BCC-4", ":01RD17\r"},
        {"CRC", ":01RD\r"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        FakeDevice device;
        FakeQuery query;
        const auto block = DeviceProtocolASCII::BuildRequest(device, kAscii, rows[i].checkName, query, RequestFields());
        EXPECT_EQ(TextBytes(rows[i].frame), FrameOf(block)) << "row " << i << " " << rows[i].checkName;
    }
}

// A check field declared narrower than its code, and a field marked "none"
// that still writes, used to leave the code and the terminator out of the
// frame for want of room.
TEST(DeviceProtocolASCII, BuilderReservesRoomForEveryFieldItWrites)
{
    // BCC-2 needs two characters (30+31 = 61) where the field declares one byte, and the address
    // marked "none" still writes "01". Both must be counted when the block is sized, or CR no
    // longer fits. The BCC-1 frame is one byte shorter because its code 30^31 = 01 is written raw.
    const auto fields = MakeFields({{"Start", "hexBinary", {{"DefaultValue", ":"}}},
                                    {"SlaveAddress", "hexBinary2", {{"DefaultValue", "none"}}},
                                    {"ErrorCheck", "hexBinary", {}},
                                    {"End", "hexBinary", {{"DefaultValue", "\r"}}}});
    FakeDevice device;
    FakeQuery query;
    EXPECT_EQ(TextBytes(":0161\r"), FrameOf(DeviceProtocolASCII::BuildRequest(device, kAscii, "BCC-2", query, fields)));
    EXPECT_EQ(TextBytes(":01\x01\r"), FrameOf(DeviceProtocolASCII::BuildRequest(device, kAscii, "BCC-1", query, fields)));
}

TEST(DeviceProtocolASCII, SelfConsumptionRequestStartsWithZero)
{
    FakeDevice device;
    FakeQuery query;
    const auto block = DeviceProtocolASCII::BuildRequestSC(device, kAscii, "BCC-3", query, RequestFields());
    // The code covers the frame with its first byte 0.
    EXPECT_EQ(TextBytes(std::string("\0" "01RDF7\r", 8)), FrameOf(block));
}

TEST(DeviceProtocolASCII, TrailerRunsBackToTheCheckField)
{
    // Counted from the end of the frame: CR is 1 and the two-character code 2, hence 3. With the
    // code last nothing follows it, so its own single byte is the whole trailer.
    EXPECT_EQ(3, DeviceProtocolASCII::GetTrailerLength(ReplyFields()));
    EXPECT_EQ(1, DeviceProtocolASCII::GetTrailerLength(ReplyFields("Data", "unknown", true)));
    EXPECT_EQ(7, DeviceProtocolASCII::GetTrailerLength(
                     MakeFields({{"Start", "hexBinary", {}}, {"Value", "hexBinary4", {}}})));
}

TEST(DeviceProtocolASCII, ChecksTheFrameCodeAtItsPlace)
{
    // For "0100FF12.5" the sum is 213, so BCC-2 is "13". BCC-3 adds 3A for the start byte, 24D, so
    // "4D". BCC-4 is the XOR 19 in hex characters. BCC-1 in the layout with the code last also
    // covers CR, and 19^0D = 14.
    const struct
    {
        std::string checkName;
        std::string frame;
        bool codeLast;
        // False is also expected where no code can be located or computed: "3\r" and the empty
        // frame are shorter than the three-byte trailer, and CRC is not a known name here even
        // though "13" would be right for BCC-2. In the row ending "12.51" the characters at the
        // code's place are "51", while the sum of what precedes them ends in DE.
        bool expected;
    } rows[] = {
        {"BCC-1", ":0100FF12.5\r\x14", true, true},
        {"BCC-1", ":0100FF12.5\r\x15", true, false},
        {"BCC-2", ":0100FF12.513\r", false, true},
        {"bcc-2", ":0100FF12.513\r", false, true},
        {"BCC-2", ":0100FF12.514\r", false, false},
        {"BCC-2", ":0100FF12.51\r", false, false},
        {"BCC-3", ":0100FF12.54D\r", false, true},
        {"BCC-3", ":0100FF12.513\r", false, false},
        {"BCC-4", ":0100FF12.519\r", false, true},
        {"BCC-4", ":0100FF12.518\r", false, false},
        {"BCC-2", "3\r", false, false},
        {"CRC", ":0100FF12.513\r", false, false},
        {"BCC-2", "", false, false},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto& row = rows[i];
        const auto frame = TextBytes(row.frame);
        EXPECT_EQ(row.expected, DeviceProtocolASCII::CheckFrameCode(frame.data(), frame.size(), row.checkName,
                                                                   ReplyFields("Data", "unknown", row.codeLast)))
            << "row " << i << " " << row.checkName << " [" << row.frame << "]";
    }
    // A null frame is refused even with a length that claims five bytes, so the pointer has to be
    // tested before anything is read.
    EXPECT_FALSE(DeviceProtocolASCII::CheckFrameCode(nullptr, 5, "BCC-1", ReplyFields()));
}

TEST(DeviceProtocolASCII, FixedWidthRepliesWithEachCheckForm)
{
    // From base address 20 the data is cut by declared widths: Power is hexBinary2, two bytes sent
    // as four hex characters, and Voltage is a string of 4. So "00FF12.5" splits into "00FF" for
    // address 20 and "12.5" for address 21.
    const struct
    {
        std::string checkName;
        std::string frame;
        bool codeLast;
        std::string data;
        std::string power;
        std::string voltage;
    } rows[] = {
        {"BCC-1", ":0100FF12.5\r\x14", true, "00FF12.5", "00FF", "12.5"},
        {"BCC-2", ":0100FF12.513\r", false, "00FF12.5", "00FF", "12.5"},
        // The sum over every byte leaves one character less of data: the
        // voltage's field is cut, and no part of it is handed on.
        {"BCC-3", ":0100FF12.54D\r", false, "00FF12.", "00FF", ""},
        {"BCC-4", ":0100FF12.519\r", false, "00FF12.5", "00FF", "12.5"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto& row = rows[i];
        // Built anew for each row, since a text left by the row before could hide a field that was
        // not filled.
        VariablesDefinition definition(kVariables);
        FakeDevice device;
        device.definition = &definition;
        const auto frame = TextBytes(row.frame);
        const auto result = DeviceProtocolASCII::ParseResponse(device, kAscii, row.checkName, frame.data(),
                                                               frame.size(), ReplyFields("Data", "unknown", row.codeLast), 20);
        ASSERT_TRUE(result) << "row " << i;
        EXPECT_FALSE(result->checkError) << "row " << i << " " << row.checkName;
        // The data pointer points into the caller's frame and is no copy, so the frame has to
        // outlive every use of the result.
        EXPECT_EQ(frame.data() + 3, result->data) << "row " << i;
        EXPECT_EQ(row.data, std::string(reinterpret_cast<const char*>(frame.data() + 3), result->dataLength))
            << "row " << i;
        EXPECT_EQ(frame.size(), result->frameLength) << "row " << i;
        EXPECT_EQ(row.power, TextOf(definition, "Power")) << "row " << i;
        EXPECT_EQ(row.voltage, TextOf(definition, "Voltage")) << "row " << i;
        // A cut field is reported through fieldCut and a lower fieldsFilled, not through
        // checkError. A caller that needs all values has to look at these as well: the BCC-3 row
        // has three of Voltage's four characters, fills one field and still passes the check.
        EXPECT_EQ(row.voltage.empty(), result->fieldCut) << "row " << i;
        EXPECT_EQ(row.voltage.empty() ? 1u : 2u, result->fieldsFilled) << "row " << i;
    }
}

TEST(DeviceProtocolASCII, FixedWidthTextsDecodeIntoValues)
{
    VariablesDefinition definition(kVariables);
    FakeDevice device;
    device.definition = &definition;
    const auto frame = TextBytes(":0100FF12.513\r");
    const auto result =
        DeviceProtocolASCII::ParseResponse(device, kAscii, "BCC-2", frame.data(), frame.size(), ReplyFields(), 20);
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->checkError);
    // Decoding is a second step that relies on the texts ParseResponse has just stored, so the
    // order of the two calls matters. The text "00FF" is read as hex and gives 255, and "12.5" as
    // a decimal number. Both arrive in device.values in address order.
    definition.GetVariables()->SetMeasurementData(device, result->data, result->dataLength, 20);
    ASSERT_EQ(2u, device.values.size());
    EXPECT_EQ("103202", device.values[0].measurementId);
    EXPECT_DOUBLE_EQ(255.0, device.values[0].value);
    EXPECT_EQ("107202", device.values[1].measurementId);
    EXPECT_DOUBLE_EQ(12.5, device.values[1].value);
}

TEST(DeviceProtocolASCII, CsvPiecesGoToConsecutiveAddresses)
{
    VariablesDefinition definition(kVariables);
    FakeDevice device;
    device.definition = &definition;
    // Texts of an earlier reply are cleared first.
    definition.GetVariables()->GetVariable("Power")->SetReceivedText("old");
    // The data is "12,,7", five characters, and its code is the low byte of 61+31+32+2C+2C+37 =
    // 153. The empty middle piece still uses up address 11, so "7" lands on C at 12 and not on B.
    const auto frame = TextBytes(":0112,,753\r");
    const auto result = DeviceProtocolASCII::ParseResponse(device, kAscii, "BCC-2", frame.data(), frame.size(),
                                                           ReplyFields("Values", "CSV"), 10);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->checkError);
    EXPECT_EQ(5u, result->dataLength);
    EXPECT_EQ("12", TextOf(definition, "A"));
    EXPECT_EQ("", TextOf(definition, "B"));
    EXPECT_EQ("7", TextOf(definition, "C"));
    // Power sits at address 20, outside the addresses 10 to 12 this reply fills, so the clearing
    // must cover the whole variable list and not just the fields being written.
    EXPECT_EQ("", TextOf(definition, "Power"));
}

// A trailing comma used to drop its empty last piece, so a reply ending in
// "," passed although its last address had no variable, and an empty last
// field never reached its variable.
TEST(DeviceProtocolASCII, CsvKeepsEveryEmptyPiece)
{
    // Variables at 10, 11, 12 and at 20 and 22 (none at 21).
    const std::string csvVariables =
        "<lggrdev:VariableInfo Name=\"A\" Type=\"string\" Number=\"2\" Address=\"10\"/>"
        "<lggrdev:VariableInfo Name=\"B\" Type=\"string\" Number=\"2\" Address=\"11\"/>"
        "<lggrdev:VariableInfo Name=\"C\" Type=\"string\" Number=\"2\" Address=\"12\"/>"
        "<lggrdev:VariableInfo Name=\"E\" Type=\"string\" Number=\"2\" Address=\"20\"/>"
        "<lggrdev:VariableInfo Name=\"G\" Type=\"string\" Number=\"2\" Address=\"22\"/>";
    // A start text that no row sends, so that a variable the walk never reached can be told from
    // one that was given an empty piece.
    const std::string kUntouched = "old";
    // Each piece takes the next address, and n commas make n+1 pieces. "12,7," from 11 therefore
    // needs 11, 12 and 13, and fails at 13 after filling B and C. "12,,7" from 20 fails at 21 and
    // stops there, so G at 22 keeps its old text. Empty data is one empty piece, which clears C at
    // 12.
    const struct
    {
        std::string data;
        int baseAddress;
        bool ok;
        std::vector<std::pair<std::string, std::string>> texts;
    } rows[] = {
        {"12,,7", 10, true, {{"A", "12"}, {"B", ""}, {"C", "7"}}},
        {"12,7,", 10, true, {{"A", "12"}, {"B", "7"}, {"C", ""}}},
        {"12,7,", 11, false, {{"B", "12"}, {"C", "7"}}},
        {"12,,7", 11, false, {{"B", "12"}, {"C", ""}}},
        {"12,,7", 20, false, {{"E", "12"}, {"G", kUntouched}}},
        {"12,7", 11, true, {{"B", "12"}, {"C", "7"}}},
        {",", 11, true, {{"B", ""}, {"C", ""}}},
        {"", 12, true, {{"C", ""}}},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto& row = rows[i];
        const std::string label = "row " + std::to_string(i) + " [" + row.data + "] at " +
                                  std::to_string(row.baseAddress);
        VariablesDefinition definition(csvVariables);
        for (const char* name : {"A", "B", "C", "E", "G"}) {
            definition.GetVariables()->GetVariable(name)->SetReceivedText(kUntouched);
        }
        const auto data = TextBytes(row.data);
        LogCapture log;
        // ParseCsvData is called directly, without the frame around the data. Unlike ParseResponse
        // it leaves texts it does not reach alone, which is what makes the old text on G visible.
        EXPECT_EQ(row.ok, DeviceProtocolASCII::ParseCsvData(definition.GetVariables(), data.data(), data.size(),
                                                            row.baseAddress))
            << label;
        // The log line and the return value go together: a row that succeeds must not log a
        // skipped address, and one that fails must.
        EXPECT_EQ(!row.ok, log.Contains("CSV DeviceXml VariableInfo address is skipped.")) << label;
        for (const auto& text : row.texts) {
            EXPECT_EQ(text.second, TextOf(definition, text.first)) << label << " " << text.first;
        }
    }
}

// Every frame here has the right slave address and code, so the error flag can come from the
// mapping alone. From base 11 both CSV rows need address 13, one past C, the first for "7" and the
// second for an empty piece. The fixed row splits "0012345678" into "0012" for 20, "3456" for 21
// and a remainder "78" with no variable at 22.
TEST(DeviceProtocolASCII, UnmappedPiecesMakeACheckError)
{
    // No variable at 12 for the CSV reply, none at 13 for the empty piece
    // after its trailing comma, none at 22 for the fixed one, and no
    // variables at all.
    const struct
    {
        const char* what;
        bool withVariables;
        std::string frame;
        std::string dataType;
        int baseAddress;
        std::string firstName;
        std::string firstText;
    } rows[] = {
        {"csv gap", true, ":0112,,753\r", "CSV", 11, "B", "12"},
        {"csv trailing comma", true, ":0112,7,53\r", "CSV", 11, "B", "12"},
        {"fixed gap", true, ":01001234567865\r", "unknown", 20, "Power", "0012"},
        {"no variables", false, ":0112,,753\r", "CSV", 10, "", ""},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto& row = rows[i];
        VariablesDefinition definition(row.withVariables ? kVariables : "");
        FakeDevice device;
        device.definition = &definition;
        const auto frame = TextBytes(row.frame);
        LogCapture log;
        const auto result = DeviceProtocolASCII::ParseResponse(device, kAscii, "BCC-2", frame.data(), frame.size(),
                                                               ReplyFields("Data", row.dataType), row.baseAddress);
        ASSERT_TRUE(result) << "row " << i << " " << row.what;
        EXPECT_TRUE(result->checkError) << "row " << i << " " << row.what;
        // Unlike a refused reply, this one still hands on its data, so a caller must test
        // checkError and not take a non-null pointer as success.
        EXPECT_NE(nullptr, result->data) << "row " << i << " " << row.what;
        if (!row.firstName.empty()) {
            // Pieces mapped before the gap keep their new texts; nothing is rolled back when a
            // later address fails.
            EXPECT_EQ(row.firstText, TextOf(definition, row.firstName)) << "row " << i << " " << row.what;
        }
        EXPECT_NE(std::string::npos, log.Text().find("address is skipped.")) << "row " << i << " " << log.Text();
    }
}

// The type name is compared with its case, unlike the check names. Read as CSV, the data has no
// comma and would go to address 20 as one piece, leaving Voltage without a text. Here it is split
// by widths.
TEST(DeviceProtocolASCII, LowerCaseCsvNamedDataIsReadAsFixedWidth)
{
    VariablesDefinition definition(kVariables);
    FakeDevice device;
    device.definition = &definition;
    const auto frame = TextBytes(":0100FF12.513\r");
    const auto result = DeviceProtocolASCII::ParseResponse(device, kAscii, "BCC-2", frame.data(), frame.size(),
                                                           ReplyFields("Data", "csv"), 20);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->checkError);
    EXPECT_EQ("00FF", TextOf(definition, "Power"));
    EXPECT_EQ("12.5", TextOf(definition, "Voltage"));
}

TEST(DeviceProtocolASCII, UnknownBinaryDataIsHandedOnUnmapped)
{
    // The device is given no definition, yet the reply passes. With the type "unknown" or "CSV" an
    // unmapped reply is a check error, so this type must skip the mapping and return the bytes as
    // they came.
    FakeDevice device;
    const auto frame = TextBytes(":0112,,753\r");
    const auto result = DeviceProtocolASCII::ParseResponse(device, kAscii, "BCC-2", frame.data(), frame.size(),
                                                           ReplyFields("Blob", "unknownbinary"), 0);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->checkError);
    EXPECT_EQ(frame.data() + 3, result->data);
    EXPECT_EQ(5u, result->dataLength);
}

TEST(DeviceProtocolASCII, UnitFlagSetsTheUnitOfItsTarget)
{
    // The first piece is the flag at address 30 and the second the value at 31. "00" leaves the
    // target its declared Wh, and "01" switches it to the flag's DefaultValue kWh. The codes
    // differ by one because the data does: the sums are 183 and 184.
    const struct
    {
        std::string frame;
        std::string unit;
    } rows[] = {
        {":0100,12383\r", "Wh"},
        {":0101,12384\r", "kWh"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        VariablesDefinition definition(kVariables);
        FakeDevice device;
        device.definition = &definition;
        const auto frame = TextBytes(rows[i].frame);
        const auto result = DeviceProtocolASCII::ParseResponse(device, kAscii, "BCC-2", frame.data(), frame.size(),
                                                               ReplyFields("Values", "CSV"), 30);
        ASSERT_TRUE(result) << "row " << i;
        EXPECT_FALSE(result->checkError) << "row " << i;
        const auto energy = definition.GetVariables()->GetVariable("Energy");
        // Energy declares a width of 2 but receives three characters, so CSV pieces are stored
        // whole and not cut to the declared width.
        EXPECT_EQ("123", energy->GetReceivedText()) << "row " << i;
        EXPECT_EQ(rows[i].unit, energy->GetUnit()) << "row " << i;
    }
}

TEST(DeviceProtocolASCII, RefusedRepliesCarryNoData)
{
    // Each row has one reason to be refused. The frame from slave 02 carries a correct code (the
    // sum is 18C), and the one under FCS would pass as BCC-2. In the last row the code 30^31 = 01
    // matches, but start, address, CR and code need five bytes and the frame has four, so the data
    // length would be -1.
    const struct
    {
        const char* what;
        std::string checkName;
        std::string frame;
        bool codeLast;
    } rows[] = {
        {"code mismatch", "BCC-2", ":0100FF12.514\r", false},
        {"other slave address", "BCC-2", ":020012348C\r", false},
        {"unknown check name", "FCS", ":0100FF12.513\r", false},
        {"negative data length", "BCC-1", ":01\x01", true},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const auto& row = rows[i];
        VariablesDefinition definition(kVariables);
        FakeDevice device;
        device.definition = &definition;
        const auto frame = TextBytes(row.frame);
        LogCapture log;
        const auto result = DeviceProtocolASCII::ParseResponse(device, kAscii, row.checkName, frame.data(),
                                                               frame.size(), ReplyFields("Data", "unknown", row.codeLast), 20);
        ASSERT_TRUE(result) << "row " << i << " " << row.what;
        EXPECT_TRUE(result->checkError) << "row " << i << " " << row.what;
        EXPECT_EQ(nullptr, result->data) << "row " << i << " " << row.what;
        // A refused reply must not reach the variables at all, otherwise values from another slave
        // or a damaged frame would be taken as readings.
        EXPECT_EQ("", TextOf(definition, "Power")) << "row " << i << " " << row.what;
        // All four reasons log the same message, so the log alone does not tell which of them
        // applied.
        EXPECT_NE(std::string::npos, log.Text().find("[0101] Error check not match.")) << "row " << i << log.Text();
    }
}

} // namespace
} // namespace test
} // namespace tarn
