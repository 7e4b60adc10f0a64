/*
 * Drives the commands that store, list, read and delete device definition files with whole request
 * texts, and compares the reply, the recorded logging calls and the files on disk with what a row
 * expects. A row goes through Prepare, which rebuilds the settings home, then a snapshot, the
 * request and a second snapshot, so a change beside the folder shows as clearly as one inside it.
 * The commands reach the recording logger control and the settings manager through static state,
 * so both are reset before a row and let go after a test. Separate tests cover symbolic links, a
 * command that no name creates, and pairs of names that must behave alike.
 */
#include "cloud/cloud_test_support.h"
#include "command/command_test_support.h"
#include "command/mod_device_request_command.h"
#include "common/box_fixture.h"
#include "common/constants.h"
#include "common/file_util.h"
#include "config/system_setting_xml_manager.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

namespace fs = std::filesystem;

const std::string kPower = "tarn_power_tp55k_rtu.xml";
const std::string kMeter = "tarn_meter_tm3t_tcp.xml";
const std::string kSensor = "tarn_sensor_ir2_ascii.xml";
const std::string kEchonet = "tarn_meter_ts8m.xml";

// The definition element of a fixture file, without declaration and comment.
std::string Definition(const std::string& fixture)
{
    const std::string text = ReadTextFile(FixturePath(fixture));
    // Cutting at the first element with this prefix drops the XML declaration, which may stand
    // only at the start of a document and so could not be embedded in a request. A fixture without
    // such an element gives an empty string, not an error.
    const size_t at = text.find("<lggrdev:");
    return at == std::string::npos ? std::string() : text.substr(at);
}

std::string Rs485(const std::string& name = kPower)
{
    return Definition("devices/" + name);
}

std::string Echonet()
{
    return Definition("devices/echonet/" + kEchonet);
}

// The definition with its FileName attribute set to name, or removed when
// name is null.
std::string Named(std::string definition, const std::string& original, const char* name)
{
    // The attribute is searched with its old value, so original must be the exact name in the
    // fixture; otherwise the definition comes back unchanged. With kPower and "../x.xml" the
    // result carries FileName="../x.xml". An empty name leaves FileName="" in place, which is a
    // different case from null, where the attribute is gone.
    const std::string attribute = "FileName=\"" + original + "\"";
    const size_t at = definition.find(attribute);
    if (at != std::string::npos)
        definition.replace(at, attribute.size(), name == nullptr ? std::string() : "FileName=\"" + std::string(name) + "\"");
    return definition;
}

// Plant settings whose one address uses the file "b.xml".
const std::string kUsesB = "<logger loggerId=\"LG1\" plantId=\"PL1\"><channelList><channel no=\"1\"><addressList>"
                           "<address no=\"1\"><deviceId>1</deviceId><deviceSettingFile>b</deviceSettingFile></address>"
                           "</addressList></channel></channelList></logger>";

// Names that are no plain name of the folder.
const std::vector<std::string> kUnsafeNames = {"../x.xml", "a/b.xml", "/etc/passwd", ".", "..", ""};

// One record of the list reply. Sorting looks at the name alone, while equality also compares the
// use flag, so a wrong flag fails the comparison after both sides are in name order.
struct ListedFile
{
    std::string name;
    // The flag as the reply's text: "1" for a file in use, "0" for an unused one.
    std::string use;
    bool operator<(const ListedFile& other) const { return name < other.name; }
    bool operator==(const ListedFile& other) const { return name == other.name && use == other.use; }
};

// The rows fill this struct by position, so a member added or moved here shifts the meaning of the
// values in the rows below.
struct DefinitionCase
{
    std::string what;
    std::map<std::string, std::string> files; // the folder's files before: name -> text
    bool usesB;                 // plant settings naming b.xml; false: no channel list
    // Its reply is not checked, but the logger calls it causes are part of calls.
    std::string before;         // a request run first; empty: none
    std::string request;
    std::string status;
    std::string code;           // empty: no detail
    std::string message;
    std::string definition;     // the definition element answered; empty: none
    // Needed beside listed, because an empty folder still answers a responseData element, just
    // without records, whereas a reply with neither records nor a definition must have no
    // responseData at all.
    bool listing;               // records of files answered
    std::vector<ListedFile> listed;
    // Compared as XML trees, so the stored file may differ from the request in its declaration;
    // files not named here must keep their exact text.
    std::map<std::string, std::string> written; // folder file -> its expected definition
    // Names that must exist before the request and be gone after it.
    std::set<std::string> deleted;
    std::vector<std::string> calls;
};

// Every file below the folder with its text, by path relative to it.
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    // Directories are not recorded, so an empty one that appears or vanishes goes unnoticed. Keys
    // are relative paths, which lets a file in a subdirectory be told from one of the same name
    // elsewhere.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = ReadTextFile(entry.path().string());
    }
    return files;
}

// Holds the folder the commands work on, its parent and the recorder of logger calls. Tests must
// call Prepare before sending a request, since SetUp only looks up the paths and attaches the
// recorder.
class DeviceDefinitionCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder_ = FileUtil::GetInstance()->GetDeviceXmlDirectory();
        // The folder's parent is the settings home; the decoys stand outside
        // the folder, or where a path-like name would lead inside it.
        home_ = fs::path(folder_).parent_path().string();
        ReceiveRequestCommand::SetLoggerControl(&control_);
    }

    void TearDown() override
    {
        // The control is a member of the fixture and dies with it, so the static pointer in the
        // command class has to be cleared before that.
        ReceiveRequestCommand::SetLoggerControl(nullptr);
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
        RemoveFile(home_);
    }

    // Gives a row a state that owes nothing to the row before. The assertions in here leave only
    // this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void Prepare(const DefinitionCase& c)
    {
        // The whole home goes, not just the folder, because a stray file written one level up by
        // an earlier row would otherwise count as existing before the next one.
        RemoveFile(home_);
        ASSERT_TRUE(FileUtil::CreateDirectory(folder_, true));
        for (const auto& file : c.files)
            ASSERT_TRUE(WriteTextFile(folder_ + "/" + file.first, file.second));
        // Each decoy sits where one of the path-like names would end up if it were simply appended
        // to the folder: "../x.xml" gives x.xml in the home, "a/b.xml" a file in a subdirectory,
        // and "/etc/passwd" the path etc/passwd below the folder. Being part of both snapshots, a
        // decoy that is overwritten or deleted fails the row.
        for (const std::string& decoy : {home_ + "/x.xml", folder_ + "/a/b.xml", folder_ + "/etc/passwd"})
            ASSERT_TRUE(WriteTextFile(decoy, "decoy"));
        // Must come before the load: it drops the settings of the previous row, which is what
        // makes a row with usesB false run without a channel list.
        SystemSettingXmlManager::GetInstance()->ReleaseAll();
        if (c.usesB) {
            ASSERT_TRUE(LoadSettings(kUsesB));
        }
        // Done last, so that the recorded calls start with the row's own requests.
        control_.Clear();
    }

    RecordingLoggerControl control_;
    std::string folder_;
    std::string home_;
};

TEST_F(DeviceDefinitionCommandsTest, EachDefinitionCaseGivesItsReplyAndFolder)
{
    // The order matters: logging is stopped first and started again afterwards, and the rows that
    // fail expect neither call.
    const std::vector<std::string> restarted = {"StopLogging", "StartLogging"};
    // The text file is there for the listing, which must leave it out. Since kUsesB names "b"
    // without its extension, b.xml counts as used and a.xml does not.
    const std::map<std::string, std::string> ab = {
        {"a.xml", Rs485(kMeter)}, {"b.xml", Rs485(kSensor)}, {"notes.txt", "not a definition"}};
    // Well-formed, but the definition is a grandchild of the request data instead of a child, and
    // the row expects it not to be found.
    const std::string deep = "<wrap>" + Rs485() + "</wrap>";
    // The prefix is changed both in the names and in its declaration, so the namespace stays the
    // same. The row still expects a failure: the definition is recognised by its literal prefix.
    const std::string otherPrefix =
        Expand(Rs485(), {{"lggrdev:", "dev:"}, {"xmlns:lggrdev", "xmlns:dev"}});
    // A failed store comes in two kinds. When no definition is found the reply has the status
    // alone; when one is found but its file name cannot be used, the reply adds code 401 and a
    // message.
    std::vector<DefinitionCase> cases = {
        // Storing a definition
        {"add RS485", {}, true, "", RequestText("1", "AddDeviceForLogger", Rs485()), "SUCCESS", "", "", "", false, {},
         {{kPower, Rs485()}}, {}, restarted},
        {"update ECHONET replaces the file", {{kEchonet, "<old/>"}}, true, "",
         RequestText("2", "UpdateDeviceForLogger", Echonet()), "SUCCESS", "", "", "", false, {},
         {{kEchonet, Echonet()}}, {}, restarted},
        {"update RS485 answers as add does", {{kPower, "<old/>"}}, true, "",
         RequestText("3", "UpdateDeviceForLogger", Rs485()), "SUCCESS", "", "", "", false, {}, {{kPower, Rs485()}}, {},
         restarted},
        {"both given: only the RS485 one", {}, true, "", RequestText("4", "AddDeviceForLogger", Echonet() + Rs485()),
         "SUCCESS", "", "", "", false, {}, {{kPower, Rs485()}}, {}, restarted},
        {"after a logging stop logging is started", {}, true, RequestText("5", "LoggingStopForLogger"),
         RequestText("6", "AddDeviceForLogger", Rs485()), "SUCCESS", "", "", "", false, {}, {{kPower, Rs485()}}, {},
         {"StopLogging", "StopLogging", "StartLogging"}},
        {"one level too deep", {}, true, "", RequestText("7", "AddDeviceForLogger", deep), "FAILURE", "", "", "", false,
         {}, {}, {}, {}},
        {"another prefix", {}, true, "", RequestText("8", "AddDeviceForLogger", otherPrefix), "FAILURE", "", "", "",
         false, {}, {}, {}, {}},
        {"no requestData", {}, true, "", RequestText("9", "AddDeviceForLogger"), "FAILURE", "", "", "", false, {}, {},
         {}, {}},
        {"no FileName", {}, true, "", RequestText("10", "AddDeviceForLogger", Named(Rs485(), kPower, nullptr)),
         "FAILURE", "401", "Xml write error.", "", false, {}, {}, {}, {}},
        // Listing
        {"list with use flags", ab, true, "", RequestText("20", "GetDeviceConfigListForLogger"), "SUCCESS", "", "", "",
         true, {{"a.xml", "0"}, {"b.xml", "1"}}, {}, {}, {}},
        {"list without channel list: every file in use", ab, false, "",
         RequestText("21", "GetDeviceConfigListForLogger"), "SUCCESS", "", "", "", true,
         {{"a.xml", "1"}, {"b.xml", "1"}}, {}, {}, {}},
        {"list of an empty folder", {}, true, "", RequestText("22", "GetDeviceConfigListForLogger"), "SUCCESS", "", "",
         "", true, {}, {}, {}, {}},
        // Reading one
        {"get RS485", ab, true, "", RequestText("30", "GetDeviceConfigForLogger", Param("1", "a.xml")), "SUCCESS", "",
         "", Rs485(kMeter), false, {}, {}, {}, {}},
        {"get ECHONET", {{kEchonet, Echonet()}}, true, "",
         RequestText("31", "GetDeviceConfigForLogger", Param("1", kEchonet)), "SUCCESS", "", "", Echonet(), false, {},
         {}, {}, {}},
        {"get missing", ab, true, "", RequestText("32", "GetDeviceConfigForLogger", Param("1", "missing.xml")),
         "FAILURE", "500", "Could not read file. [missing.xml]", "", false, {}, {}, {}, {}},
        {"get without parameter", ab, true, "", RequestText("33", "GetDeviceConfigForLogger"), "FAILURE", "500",
         "Could not read file. []", "", false, {}, {}, {}, {}},
        // Deleting one
        {"delete unused", ab, true, "", RequestText("40", "DeleteDeviceConfigForLogger", Param("1", "a.xml")),
         "SUCCESS", "", "", "", false, {}, {}, {"a.xml"}, {}},
        {"delete in use", ab, true, "", RequestText("41", "DeleteDeviceConfigForLogger", Param("1", "b.xml")),
         "FAILURE", "401", "Can not be deleted because it is used", "", false, {}, {}, {}, {}},
        {"delete without channel list", ab, false, "",
         RequestText("42", "DeleteDeviceConfigForLogger", Param("1", "a.xml")), "FAILURE", "401",
         "Can not be deleted because it is used", "", false, {}, {}, {}, {}},
        {"delete missing", ab, true, "", RequestText("43", "DeleteDeviceConfigForLogger", Param("1", "missing.xml")),
         "FAILURE", "500", "Failed to delete. [missing.xml]", "", false, {}, {}, {}, {}},
    };
    // Names that lead out of the folder, or are no file name, touch nothing.
    for (const std::string& name : kUnsafeNames) {
        // Read and delete failures repeat the requested name in brackets. For the empty name this
        // gives "[]", the same text as for a read without a parameter.
        const std::string shown = "[" + name + "]";
        // No logger calls are expected, so the name has to be rejected before logging is stopped.
        cases.push_back({"write " + shown, {}, true, "",
                         RequestText("50", "AddDeviceForLogger", Named(Rs485(), kPower, name.c_str())), "FAILURE", "401",
                         "Xml write error.", "", false, {}, {}, {}, {}});
        // The reply is the one a missing file gets, so it does not tell whether something exists
        // at that path.
        cases.push_back({"get " + shown, ab, true, "", RequestText("51", "GetDeviceConfigForLogger", Param("1", name)),
                         "FAILURE", "500", "Could not read file. " + shown, "", false, {}, {}, {}, {}});
        // Expects 500 as for a missing file, not the 401 of a file in use.
        cases.push_back({"delete " + shown, ab, true, "",
                         RequestText("52", "DeleteDeviceConfigForLogger", Param("1", name)), "FAILURE", "500",
                         "Failed to delete. " + shown, "", false, {}, {}, {}, {}});
    }
    // Read once before the rows run and compared after each of them, because this file lies
    // outside the home and the snapshots cannot see it.
    const std::string passwd = ReadTextFile("/etc/passwd");
    for (size_t i = 0; i < cases.size(); ++i) {
        const DefinitionCase& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " [" + c.what + "]");
        ASSERT_NO_FATAL_FAILURE(Prepare(c));
        // Taken before the preliminary request as well, so that request may not change files
        // either.
        const std::map<std::string, std::string> before = Snapshot(home_);
        if (!c.before.empty())
            ExecuteText(c.before);

        const std::string replyText = ExecuteText(c.request);
        ASSERT_NO_FATAL_FAILURE(ExpectReply(c.request, replyText, c.status, c.code, c.message));
        // Covers both requests of a row. In the row with a preceding stop, the first "StopLogging"
        // comes from that request and the following pair from the store.
        EXPECT_EQ(c.calls, control_.Calls());

        // What the reply's responseData holds.
        const XmlNodePtr root = XmlNode::ParseText(replyText, nullptr, false);
        // Points into the tree that root owns, so root has to stay alive while data is used.
        const XmlNode* data = root->GetPath("responseData");
        if (!c.definition.empty()) {
            ASSERT_NE(nullptr, data) << replyText;
            ASSERT_EQ(1u, data->children.size()) << replyText;
            // Compared as trees, which leaves formatting differences of the reply out of the
            // result; an empty string means no difference.
            EXPECT_EQ("", TreeDifference(c.definition, data->children[0]->ToText()));
        } else if (c.listing) {
            ASSERT_NE(nullptr, data) << replyText;
            std::vector<ListedFile> listed;
            std::vector<std::string> order;
            for (size_t r = 0; r < data->children.size(); ++r) {
                const XmlNode& record = *data->children[r];
                EXPECT_EQ("p", record.name);
                // Records are numbered from 1 in reply order, so the first of two has x="1" and
                // the second x="2".
                EXPECT_EQ(std::to_string(r + 1), record.GetAttribute("x"));
                listed.push_back({record.value, record.GetAttribute(kCommandRecordUse)});
                // The order is kept apart from the records, because listed is sorted below and
                // would lose it.
                order.push_back(record.value);
            }
            std::vector<std::string> folderOrder;
            for (const std::string& entry : FileUtil::ListDirectory(folder_)) {
                // The length check leaves out an entry named just ".xml" and keeps the subtraction
                // from going below zero for shorter names.
                if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".xml") == 0)
                    folderOrder.push_back(entry);
            }
            EXPECT_EQ(folderOrder, order) << "the folder's listing order";
            std::sort(listed.begin(), listed.end());
            EXPECT_EQ(c.listed, listed) << replyText;
        } else {
            EXPECT_EQ(nullptr, data) << replyText;
        }

        // The folder and its surroundings after: only what the row writes or
        // deletes has changed.
        std::map<std::string, std::string> expected = before;
        // erase returns 1 only if the file was in the first snapshot, so a misspelt name in a row
        // cannot pass unnoticed.
        for (const std::string& name : c.deleted)
            EXPECT_EQ(1u, expected.erase(fs::relative(folder_ + "/" + name, home_).string())) << name;
        std::map<std::string, std::string> after = Snapshot(home_);
        for (const auto& file : c.written) {
            const std::string relative = fs::relative(folder_ + "/" + file.first, home_).string();
            // Checked first, because after[relative] would insert an empty entry for a file that
            // is missing.
            ASSERT_TRUE(after.count(relative)) << relative << " not written";
            EXPECT_EQ("", TreeDifference(file.second, after[relative])) << after[relative];
            EXPECT_EQ("", XmllintErrors({folder_ + "/" + file.first}));
            // rfind with position 0 tests only the start of the text, so 0 means the file begins
            // with the declaration and anything else gives npos.
            EXPECT_EQ(0u, after[relative].rfind("<?xml", 0)) << "with an XML declaration";
            // A written file is taken out of both maps once it has been checked. An update has it
            // in both, an add only in after, so the result of the second erase is not tested.
            after.erase(relative);
            expected.erase(relative);
        }
        // What is left must match exactly. For a row that writes and deletes nothing this compares
        // the full text of the files in the home, decoys included.
        EXPECT_EQ(expected, after);
        EXPECT_EQ(passwd, ReadTextFile("/etc/passwd"));
    }
}

// "GetDeviceConfigForLogger" followed a symbolic link in the folder and
// answered the file it led to, outside the folder.
TEST_F(DeviceDefinitionCommandsTest, GetAnswersNoFileBehindALinkOutOfTheFolder)
{
    // A value-initialised case has no files and usesB false, so the folder holds just the decoys
    // and no settings are loaded.
    ASSERT_NO_FATAL_FAILURE(Prepare(DefinitionCase{}));
    struct Case {
        std::string link;
        std::string target;  // written outside the folder
        std::string text;
    };
    const Case cases[] = {
        {"out.xml", home_ + "/outside_rs485.xml", Rs485(kMeter)},
        {"echonet_out.xml", home_ + "/outside_echonet.xml", Echonet()},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " " + c.link);
        ASSERT_TRUE(WriteTextFile(c.target, c.text));
        // The link has a plain name of the folder, so the name alone gives no reason to refuse it;
        // the refusal has to come from where the link leads.
        ASSERT_EQ(0, ::symlink(c.target.c_str(), (folder_ + "/" + c.link).c_str()));
        const std::string request = RequestText(i == 0 ? "60" : "61", "GetDeviceConfigForLogger", Param("1", c.link));
        // Again the text for a missing file, although the target exists and holds a valid
        // definition.
        ExpectReply(request, ExecuteText(request), "FAILURE", "500", "Could not read file. [" + c.link + "]");
    }
    // A link that stays inside the folder is read as its target.
    ASSERT_TRUE(WriteTextFile(folder_ + "/" + kMeter, Rs485(kMeter)));
    // A relative target is resolved from the directory of the link, so in.xml leads to the meter
    // file beside it.
    ASSERT_EQ(0, ::symlink(kMeter.c_str(), (folder_ + "/in.xml").c_str()));
    const std::string request = RequestText("62", "GetDeviceConfigForLogger", Param("1", "in.xml"));
    ExpectReply(request, ExecuteText(request), "SUCCESS", "", "");
}

// Runs ModDeviceRequestCommand through the normal request path. Unlike the store commands in the
// table above, its failures expect one code and message, 500 with "Could not write file.", whether
// the definition or its file name is at fault.
TEST_F(DeviceDefinitionCommandsTest, TheNamelessVariantWritesRs485DefinitionsOnly)
{
    const struct
    {
        std::string what;
        std::string requestData; // empty: none
        bool written;
    } rows[] = {
        {"RS485", Rs485(), true},
        {"ECHONET is not looked for", Echonet(), false},
        {"no FileName", Named(Rs485(), kPower, nullptr), false},
        {"a name out of the folder", Named(Rs485(), kPower, "../x.xml"), false},
        {"no requestData", "", false},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " [" + rows[i].what + "]");
        ASSERT_NO_FATAL_FAILURE(Prepare({}));
        const std::map<std::string, std::string> before = Snapshot(home_);
        // No name creates it, so it is made here, as the table would.
        ScopedCommandFactory factory(
            [](const std::string& id, const std::string& name, const Poco::XML::Node* data) -> ReceiveRequestCommandPtr {
                // The factory answers this one name with the command and gives null for others. It
                // lives for one pass of the loop, so the request has to be executed before the end
                // of the pass.
                if (name != "ModDevice")
                    return nullptr;
                return std::make_shared<ModDeviceRequestCommand>(id, name, data);
            });
        const ReplyFields reply = ParseReply(ExecuteText(RequestText("7", "ModDevice", rows[i].requestData)));
        if (rows[i].written) {
            EXPECT_EQ("SUCCESS", reply.status) << Describe(reply);
            EXPECT_FALSE(reply.hasDetail);
            EXPECT_EQ("", TreeDifference(Rs485(), ReadTextFile(folder_ + "/" + kPower)));
            EXPECT_EQ((std::vector<std::string>{"StopLogging", "StartLogging"}), control_.Calls());
        } else {
            EXPECT_EQ("FAILURE", reply.status) << Describe(reply);
            EXPECT_EQ("500", reply.code);
            EXPECT_EQ("Could not write file.", reply.message);
            // A failed row must leave the files as they were and, by the next check, must not have
            // touched logging.
            EXPECT_EQ(before, Snapshot(home_));
            EXPECT_TRUE(control_.Calls().empty());
        }
    }
}

// Sends the same id and data under both names of a pair, so the two replies can be compared as
// whole texts. The test demands equality and leaves open what the common answer is.
TEST_F(DeviceDefinitionCommandsTest, TheTwinNamesAnswerAlike)
{
    for (const auto& pair : {std::make_pair("AddDeviceForLogger", "UpdateDeviceForLogger"),
                             std::make_pair("SendConfig", "SendConfigReadForLogger")}) {
        SCOPED_TRACE(pair.first);
        ASSERT_NO_FATAL_FAILURE(Prepare({}));
        const std::string first = ExecuteText(RequestText("8", pair.first, Rs485()));
        // Kept in memory, because the next Prepare removes the folder before the second request
        // runs.
        const std::string firstFile = ReadTextFile(folder_ + "/" + kPower);
        ASSERT_NO_FATAL_FAILURE(Prepare({}));
        const std::string second = ExecuteText(RequestText("8", pair.second, Rs485()));
        EXPECT_EQ(first, second);
        EXPECT_EQ(firstFile, ReadTextFile(folder_ + "/" + kPower));
    }
}

} // namespace
} // namespace test
} // namespace tarn
