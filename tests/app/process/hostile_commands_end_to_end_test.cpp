#include "app/process/demo_plant.h"
#include "app/process/lan_client.h"
#include "app/process/logger_process.h"
#include "common/box_fixture.h"
#include "common/file_util.h"
#include "common/time_stamp.h"
#include "common/xml_node.h"
#include "config/logger_setting_xml_manager.h"
#include "http/http_test_support.h"

#include <Poco/File.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace test {
namespace {

// Request sequences a hostile LAN client can send to the running logger:
// the box must stay its operator's, the settings must survive, the command
// port must keep answering. The SFTP stand-in really copies files.

const std::string kStarted = "StartLogging. Summary interval";
const std::string kSftpScript = "/usr/local/etc/tarnscript/sftp_operation.sh";
const std::string kResetScript = "/usr/local/bmrscripts/initial_reset.sh";
const std::string kOperatorServer = "sftp.operator.example";

using Clock = std::chrono::steady_clock;

// A SaveFile of a file of the SFTP server onto a box path, and whether it
// replaces what is there.
struct FetchCase
{
    std::string remote;
    std::string destination;
    bool done;
};

long MsBetween(Clock::time_point from, Clock::time_point to)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// Client threads, joined when it goes away (after `before`, which lets
// them end), so that a failed assertion never leaves one running.
class ClientThreads
{
public:
    explicit ClientThreads(std::function<void()> before = nullptr) : before_(std::move(before)) {}
    ~ClientThreads() { Join(); }
    void Add(std::function<void()> client) { threads_.emplace_back(std::move(client)); }
    void Join()
    {
        if (before_)
            before_();
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
    }

private:
    std::function<void()> before_;
    std::vector<std::thread> threads_;
};

class HostileCommandsEndToEnd : public ::testing::Test
{
protected:
    struct Reply
    {
        std::string status;
        std::string code;
        std::string message;
        Clock::time_point sent;
        Clock::time_point answered;
    };

    void SetUp() override
    {
        ASSERT_TRUE(box_.UseSystemSetting("config/SystemSetting.xml"));
        sftp_ = box_.Path(kSftpScript);
        server_ = InstallCopyingSftp(box_, sftp_);
        ASSERT_NE("", server_);
        ASSERT_TRUE(box_.WriteLoggerSetting({{"SFTPServerURL", kOperatorServer}}));
        port_ = FreePort();
        logger_.SetEnvironment("TARN_HTTP_PORT", port_);
    }

    void TearDown() override
    {
        if (logger_.Pid() > 0)
            Stop();
    }

    // Waits for one more start line in the log of the data home in force.
    void Start()
    {
        const size_t starts = Count(ReadTextFile(logPath_), kStarted);
        ASSERT_TRUE(logger_.Start());
        ASSERT_TRUE(WaitFor([&] { return Count(ReadTextFile(logPath_), kStarted) > starts; }))
            << logger_.ConsoleOutput();
    }

    void Stop()
    {
        ASSERT_TRUE(logger_.Signal(SIGTERM));
        int exitCode = -1;
        ASSERT_TRUE(logger_.WaitForExit(&exitCode)) << logger_.ConsoleOutput();
        EXPECT_EQ(0, exitCode) << logger_.ConsoleOutput();
    }

    // The body of the page, its end of line taken off; "" when the GET
    // failed.
    std::string Get(const std::string& path)
    {
        try {
            Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(std::stoi(port_)));
            session.setTimeout(Poco::Timespan(100, 0));
            Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, path, Poco::Net::HTTPMessage::HTTP_1_1);
            session.sendRequest(request);
            Poco::Net::HTTPResponse response;
            std::string body;
            Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
            while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
                body.pop_back();
            return body;
        } catch (const Poco::Exception& e) {
            ADD_FAILURE() << path.substr(0, 200) << ": " << e.displayText();
            return std::string();
        }
    }

    // POSTs the request with curl; safe from several threads.
    Reply Post(const std::string& request)
    {
        const int n = ++files_;
        const std::string in = box_.Path("/post" + std::to_string(n) + ".xml");
        const std::string out = box_.Path("/reply" + std::to_string(n) + ".xml");
        const Clock::time_point sent = Clock::now();
        EXPECT_EQ(0, CurlPost(Url(), request, in, out));
        const Clock::time_point answered = Clock::now();
        return Reply{XPathText(out, "/commandResponse/status"), XPathText(out, "/commandResponse/detail/code"),
                     XPathText(out, "/commandResponse/detail/message"), sent, answered};
    }

    // POSTs the request in this process (no curl), for many requests from
    // many threads; the status, "" when it failed.
    std::string PostStatus(const std::string& request)
    {
        try {
            Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(std::stoi(port_)));
            session.setTimeout(Poco::Timespan(100, 0));
            Poco::Net::HTTPRequest post(Poco::Net::HTTPRequest::HTTP_POST, "/", Poco::Net::HTTPMessage::HTTP_1_1);
            post.setContentType("text/xml");
            post.setContentLength(static_cast<std::streamsize>(request.size()));
            session.sendRequest(post) << request;
            Poco::Net::HTTPResponse response;
            std::string body;
            Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
            const XmlNodePtr reply = XmlNode::ParseText(body, nullptr, false);
            return reply ? reply->GetChildValue("status") : std::string();
        } catch (const Poco::Exception&) {
            return std::string();
        }
    }

    // The names of the transfer temporaries in the folder.
    static std::vector<std::string> Temporaries(const std::string& folder)
    {
        std::vector<std::string> found;
        for (const std::string& name : FileUtil::ListDirectory(folder)) {
            if (name.find(".transfer-") != std::string::npos)
                found.push_back(folder + "/" + name);
        }
        return found;
    }

    Reply SaveFile(const std::string& remote, const std::string& destination)
    {
        return Post(Request("20", "SaveFile", Param("1", remote) + Param("2", destination)));
    }

    // SaveFile onto the destination is answered "400" and runs no transfer.
    void ExpectRefusedBeforeTheTransfer(const std::string& remote, const std::string& destination)
    {
        ::unlink((sftp_ + ".args").c_str());
        const Reply reply = SaveFile(remote, destination);
        EXPECT_EQ("FAILURE", reply.status);
        EXPECT_EQ("400", reply.code);
        EXPECT_EQ("Request parameter error. [" + remote + "] [" + destination + "]", reply.message);
        EXPECT_FALSE(FileExists(sftp_ + ".args"));
    }

    std::string Url() const { return "http://127.0.0.1:" + port_; }

    LoggerBox box_;
    LoggerProcess logger_{box_};
    std::string logPath_ = box_.LogPath();
    std::string port_;
    std::string sftp_;
    std::string server_;
    std::atomic<int> files_{0};
};

// A folder as SaveFile's destination had the remote file written into it
// under its own name: "LoggerSetting.xml" into the settings folder replaced
// the logger settings, and after the next start every transfer ran the
// program those settings named, as root.
TEST_F(HostileCommandsEndToEnd, SaveFileIntoAFolderNeverReachesTheLoggerSettings)
{
    const std::string evil = "<?xml version=\"1.0\"?>\n<LoggerSetting><SFTPOperationScriptPath>/bin/sh"
                             "</SFTPOperationScriptPath></LoggerSetting>\n";
    ASSERT_TRUE(WriteTextFile(server_ + "/evil/LoggerSetting.xml", evil));
    ASSERT_TRUE(WriteTextFile(server_ + "/plain.txt", "plain\n"));
    // The files the logger loads take only files that load.
    ASSERT_TRUE(WriteTextFile(server_ + "/SystemSetting.xml", ReadTextFile(box_.SystemSettingPath())));
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string settings = box_.SettingsDirectory();
    const std::string devices = box_.DeviceXmlDirectory();
    ASSERT_EQ(0, ::symlink(settings.c_str(), box_.Path("/tmp/to_settings_folder").c_str()));

    const auto run = [&](const std::vector<FetchCase>& cases) {
        for (const FetchCase& c : cases) {
            SCOPED_TRACE(c.remote + " -> " + c.destination);
            const std::string before = ReadTextFile(box_.LoggerSettingPath());
            ::unlink((sftp_ + ".args").c_str());
            const Reply reply = SaveFile(c.remote, c.destination);
            if (c.done) {
                EXPECT_EQ("SUCCESS", reply.status) << reply.message;
                EXPECT_EQ(ReadTextFile(server_ + "/" + c.remote), ReadTextFile(c.destination));
            } else {
                EXPECT_EQ("FAILURE", reply.status);
                EXPECT_EQ("400", reply.code);
                EXPECT_EQ("Request parameter error. [" + c.remote + "] [" + c.destination + "]", reply.message);
                EXPECT_FALSE(FileExists(sftp_ + ".args"));
            }
            EXPECT_EQ(before, ReadTextFile(box_.LoggerSettingPath()));
        }
    };
    const std::string home = box_.HomeDirectory();
    run({
        {"evil/LoggerSetting.xml", settings, false},
        {"evil/LoggerSetting.xml", settings + "/", false},
        {"evil/LoggerSetting.xml", settings + "/.", false},
        {"evil/LoggerSetting.xml", settings + "//", false},
        {"evil/LoggerSetting.xml", devices + "/../SettingsXML", false},
        {"evil/LoggerSetting.xml", box_.Path("/tmp/to_settings_folder"), false},
        {"evil/LoggerSetting.xml", box_.Path("/tmp/to_settings_folder/"), false},
        {"evil/LoggerSetting.xml", settings + "/LoggerSetting.xml", false},
        {"evil/LoggerSetting.xml", devices, false},
        {"evil/LoggerSetting.xml", home + "/Log", false},
        {"evil/LoggerSetting.xml", box_.Path("/tmp"), false},
        // What works today still works.
        {"plain.txt", devices + "/fetched.txt", true},
        {"plain.txt", home + "/Log/fetched.txt", true},
        {"plain.txt", home + "/fetched.txt", true},
        {"plain.txt", box_.Path("/tmp/fetched.txt"), true},
        {"SystemSetting.xml", settings + "/DefaultSystemSetting.xml", true},
    });
    // The plant settings are fetched last: the logger reads them at a start.
    run({{"SystemSetting.xml", settings + "/SystemSetting.xml", true}});

    // The data home moved above the settings folder: the settings folder is
    // now a folder of the data home.
    const std::string above = box_.Path("/usr/local/etc");
    EXPECT_EQ("SUCCESS", Get("/ChangeLoggerSetting/SdcardPath/" + above));
    ASSERT_NO_FATAL_FAILURE(Stop());
    const std::string movedHome = above + "/marondehome";
    logPath_ = movedHome + "/Log/Logger.log";
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string settingsBefore = ReadTextFile(box_.LoggerSettingPath());
    run({
        {"evil/LoggerSetting.xml", movedHome + "/SettingsXML", false},
        {"evil/LoggerSetting.xml", movedHome + "/SettingsXML/", false},
        {"evil/LoggerSetting.xml", movedHome + "//SettingsXML", false},
        {"evil/LoggerSetting.xml", movedHome + "/Log/../SettingsXML", false},
        {"evil/LoggerSetting.xml", movedHome + "/SettingsXML/LoggerSetting.xml", false},
        {"evil/LoggerSetting.xml", movedHome + "/DeviceXML", false},
        {"evil/LoggerSetting.xml", movedHome, false},
        {"plain.txt", movedHome + "/fetched.txt", true},
        {"plain.txt", movedHome + "/DeviceXML/fetched2.txt", true},
    });
    EXPECT_EQ(settingsBefore, ReadTextFile(box_.LoggerSettingPath()));
    for (const std::string& folder : {devices, home + "/Log", box_.Path("/tmp"), movedHome})
        EXPECT_FALSE(FileExists(folder + "/LoggerSetting.xml")) << folder;

    // After one more start the transfers still run the configured script.
    ASSERT_NO_FATAL_FAILURE(Stop());
    ASSERT_NO_FATAL_FAILURE(Start());
    const Reply upload = Post(Request("30", "UploadNormalLog", Param("1", "up/Logger.log")));
    EXPECT_EQ("SUCCESS", upload.status) << upload.message;
    EXPECT_TRUE(FileExists(server_ + "/up/Logger.log"));
    EXPECT_EQ(std::string::npos, ReadTextFile(box_.LoggerSettingPath()).find("/bin/sh"));
}

// A SaveFile of SystemSetting.xml whose transfer stalled half way was ended
// at its time limit with the file cut to half: "SendConfig" failed, and at
// the next start "Start: Load SystemSetting.xml failed." ended the process.
TEST_F(HostileCommandsEndToEnd, ATransferThatBreaksOffLeavesItsDestinationAsItWas)
{
    // Long enough for a script that fails at once to start and record its
    // arguments on a busy machine; a stalled one is ended at it.
    logger_.SetEnvironment("TARN_SFTP_TIME_LIMIT_MS", "4000");
    InstallDemoDefinitions(box_);
    const std::string definition = box_.DeviceXmlDirectory() + "/TarnSensorIR2.xml";
    const std::string homeFile = box_.HomeDirectory() + "/notes.txt";
    ASSERT_TRUE(WriteTextFile(homeFile, "the operator's notes\n"));
    ASSERT_NO_FATAL_FAILURE(Start());

    int n = 0;
    // Each kind of transfer onto each kind of file, then a start with the
    // files as the transfers left them.
    for (const std::string cut : {"stall", "fail", ""}) {
        if (cut.empty())
            ::unlink((sftp_ + ".cut").c_str());
        else
            ASSERT_TRUE(WriteTextFile(sftp_ + ".cut", cut));
        for (const std::string& destination : {box_.SystemSettingPath(), definition, homeFile}) {
            SCOPED_TRACE((cut.empty() ? std::string("succeeds") : cut) + " -> " + destination);
            const std::string before = ReadTextFile(destination);
            ASSERT_NE("", before);
            // The remote file: the local one with a line added, so that its
            // half is a broken file and the whole a sound one.
            const std::string remote = "fetched" + std::to_string(++n) + ".xml";
            const std::string fetched = before + "<!-- fetched " + std::to_string(n) + " -->\n";
            ASSERT_TRUE(WriteTextFile(server_ + "/" + remote, fetched));

            const Reply reply = SaveFile(remote, destination);
            if (cut.empty()) {
                EXPECT_EQ("SUCCESS", reply.status) << reply.message;
                EXPECT_TRUE(fetched == ReadTextFile(destination));
            } else {
                EXPECT_EQ("FAILURE", reply.status);
                EXPECT_EQ("500", reply.code);
                EXPECT_EQ("download failed src:[" + remote + "] dest:[" + destination + "]", reply.message);
                EXPECT_TRUE(before == ReadTextFile(destination)) << ReadTextFile(destination).size();
            }
            // The transfer went to a name beside the destination, now gone.
            const std::vector<std::string> args = RecordedArgs(sftp_);
            ASSERT_EQ(6u, args.size());
            EXPECT_NE(destination, args[5]);
            EXPECT_EQ(FileUtil::GetParentDirectory(destination), FileUtil::GetParentDirectory(args[5]));
            EXPECT_FALSE(FileExists(args[5]));
            const std::string folder = FileUtil::GetParentDirectory(destination);
            for (const std::string& name : FileUtil::ListDirectory(folder))
                EXPECT_EQ(std::string::npos, name.find(".transfer-")) << folder << "/" << name;
        }
        const Reply config = Post(Request("21", "SendConfig"));
        EXPECT_EQ("SUCCESS", config.status) << config.message;
        ASSERT_NO_FATAL_FAILURE(Stop());
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    EXPECT_EQ(std::string::npos, box_.ReadLog().find("Load SystemSetting.xml failed"));
}

// "SaveFile" onto the file the logger kept aside when it could not read its
// settings answered SUCCESS and replaced the operator's only copy of them.
TEST_F(HostileCommandsEndToEnd, SaveFileNeverReplacesAKeptAsideFileOrAStoreJournal)
{
    ASSERT_TRUE(WriteTextFile(server_ + "/plain.txt", "plain\n"));
    const std::string settings = box_.SettingsDirectory();
    const std::string kept = settings + "/LoggerSetting.xml" + LoggerSettingXmlManager::kKeptAsideInfix +
                             "20240101000000";
    ASSERT_TRUE(WriteTextFile(kept, "<LoggerSetting><SFTPServerURL>only copy</SFTPServerURL></LoggerSetting>\n"));
    const std::string summary = box_.HomeDirectory() + "/Database/Summary";
    // Yesterday's, which no purge removes.
    const std::string date = TimeStamp::GetDayStart(*TimeStamp::Now(), -1)->Format("%Y%m%d");
    const std::string day = summary + "/measurement_log_" + date + ".db";
    ASSERT_TRUE(WriteTextFile(day, ""));
    ASSERT_NO_FATAL_FAILURE(Start());

    const std::vector<std::string> refused = {
        kept,
        settings + "/LoggerSetting.xml.old",
        settings + "/new.xml",
        settings + "/sub/SystemSetting.xml",
        day + "-journal",
        summary + "/measurement_log_20991231.db-journal",
        day + "-wal",
        day + "-shm",
        box_.Path("/tmp/a.db-journal"),
    };
    for (const std::string& destination : refused) {
        SCOPED_TRACE(destination);
        const bool existed = FileExists(destination);
        const std::string before = ReadTextFile(destination);
        ExpectRefusedBeforeTheTransfer("plain.txt", destination);
        EXPECT_EQ(existed, FileExists(destination));
        EXPECT_TRUE(before == ReadTextFile(destination));
    }
    // The plant settings files stay destinations.
    ASSERT_TRUE(WriteTextFile(server_ + "/defaults.xml", ReadTextFile(box_.SystemSettingPath())));
    const Reply defaults = SaveFile("defaults.xml", settings + "/DefaultSystemSetting.xml");
    EXPECT_EQ("SUCCESS", defaults.status) << defaults.message;
}

// 270 unknown keys of 16300 bytes made LoggerSetting.xml 4.45 MB: the next
// start refused it and ran on defaults, and the next change wrote the
// defaults over it, so the operator's settings were lost for good.
TEST_F(HostileCommandsEndToEnd, SettingsNeverGrowPastTheLoaderAndAnUnreadableFileIsKeptAside)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string longest(LoggerSettingXmlManager::kMaxUnknownValueLength, 'v');
    for (size_t i = 0; i < LoggerSettingXmlManager::kMaxUnknownKeys; ++i)
        ASSERT_EQ("SUCCESS", Get("/ChangeLoggerSetting/HcGrow" + std::to_string(i) + "/" + longest)) << i;
    const std::string full = ReadTextFile(box_.LoggerSettingPath());
    EXPECT_EQ("FAILURE", Get("/ChangeLoggerSetting/HcGrowMore/1"));
    EXPECT_EQ("FAILURE", Get("/ChangeLoggerSetting/HcGrow0/" + longest + "v"));
    EXPECT_EQ(full, ReadTextFile(box_.LoggerSettingPath()));

    // The file loads at the next start: the operator's server is in force.
    ASSERT_NO_FATAL_FAILURE(Stop());
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(std::string::npos, box_.ReadLog().find("Detect file operation error"));
    const Reply upload = Post(Request("40", "UploadNormalLog", Param("1", "up/a.log")));
    EXPECT_EQ("SUCCESS", upload.status) << upload.message;
    EXPECT_EQ(kOperatorServer, RecordedArgs(sftp_).at(0));

    // A file that cannot be loaded at the start is kept aside.
    ASSERT_NO_FATAL_FAILURE(Stop());
    const std::string broken = full.substr(0, full.size() / 2);
    ASSERT_TRUE(WriteTextFile(box_.LoggerSettingPath(), broken));
    ASSERT_NO_FATAL_FAILURE(Start());
    std::vector<std::string> kept;
    for (const std::string& name : FileUtil::ListDirectory(box_.SettingsDirectory())) {
        if (name.rfind("LoggerSetting.xml" + LoggerSettingXmlManager::kKeptAsideInfix, 0) == 0)
            kept.push_back(box_.SettingsDirectory() + "/" + name);
    }
    ASSERT_EQ(1u, kept.size());
    EXPECT_TRUE(broken == ReadTextFile(kept[0]));
    // The log file is set up from these settings, so the line comes before
    // it, on the console; the report of the error reaches the file.
    EXPECT_EQ(1u, Count(logger_.ConsoleOutput(), "[ERROR] LoggerSettingXmlManager Unreadable settings file kept "
                                                 "aside. file:[" + box_.LoggerSettingPath() + "] kept:[" + kept[0] +
                                                 "]"))
        << logger_.ConsoleOutput();
    EXPECT_TRUE(logger_.WaitForLog("Detect file operation error."));
    EXPECT_EQ("SUCCESS", Get("/ChangeLoggerSetting/HcAfter/1"));
    EXPECT_TRUE(broken == ReadTextFile(kept[0]));
    const std::string fresh = ReadTextFile(box_.LoggerSettingPath());
    EXPECT_NE(std::string::npos, fresh.find("<HcAfter>1</HcAfter>"));
    // The defaults are in force, and written to a file of their own.
    EXPECT_EQ(std::string::npos, fresh.find(kOperatorServer));
}

// Six SaveFile requests whose transfer hung queued on the command lock one
// behind the other, and a Restart sent after them waited for all six.
TEST_F(HostileCommandsEndToEnd, HungTransfersHoldUpNeitherTheRebootNorOneAnother)
{
    // Room for the refusals and the reboot on a busy machine.
    const int limitMs = 24000;
    logger_.SetEnvironment("TARN_SFTP_TIME_LIMIT_MS", std::to_string(limitMs));
    ASSERT_TRUE(WriteTextFile(server_ + "/slow.txt", "slow\n"));
    ASSERT_TRUE(WriteTextFile(sftp_ + ".hang", "600\n"));
    ASSERT_NO_FATAL_FAILURE(Start());

    Reply first;
    ClientThreads hung;
    hung.Add([&] { first = SaveFile("slow.txt", box_.Path("/tmp/slow0.txt")); });
    ASSERT_TRUE(WaitFor([&] { return !ReadTextFile(sftp_ + ".pid").empty(); })) << box_.ReadLog();

    std::vector<Reply> refused(5);
    ClientThreads senders;
    for (size_t i = 0; i < refused.size(); ++i)
        senders.Add([&, i] { refused[i] = SaveFile("slow.txt", box_.Path("/tmp/slow" + std::to_string(i + 1) + ".txt")); });
    senders.Join();
    const Reply restart = Post(Request("50", "Restart"));
    hung.Join();

    for (size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ("FAILURE", refused[i].status);
        EXPECT_EQ("701", refused[i].code);
        EXPECT_EQ("It is already being sent. [slow.txt] [" + box_.Path("/tmp/slow" + std::to_string(i + 1) + ".txt") +
                      "]",
                  refused[i].message);
        EXPECT_TRUE(refused[i].answered < first.answered);
    }
    EXPECT_EQ("SUCCESS", restart.status) << restart.message;
    EXPECT_TRUE(FileExists(box_.Path("/var/tmp/reboot_requested")));
    EXPECT_TRUE(restart.answered < first.answered);
    EXPECT_EQ("FAILURE", first.status);
    EXPECT_EQ("500", first.code);

    long slowestRefusal = 0;
    for (const Reply& reply : refused)
        slowestRefusal = std::max(slowestRefusal, MsBetween(reply.sent, reply.answered));
    std::printf("transfer limit %d ms: each refusal answered within %ld ms of its request; Restart answered %ld ms "
                "after it was sent (its own wait is 2000 ms), %ld ms before the first transfer's limit; the first "
                "transfer answered after %ld ms\n",
                limitMs, slowestRefusal, MsBetween(restart.sent, restart.answered),
                limitMs - MsBetween(first.sent, restart.answered), MsBetween(first.sent, first.answered));
    RecordProperty("restart_before_limit_ms", std::to_string(limitMs - MsBetween(first.sent, restart.answered)));
}

// A text file fetched onto SystemSetting.xml answered SUCCESS; the next
// start logged "Start: Load SystemSetting.xml failed." and ended, and the
// command port never came back.
TEST_F(HostileCommandsEndToEnd, AFetchedFileTakesALoadedFilesPlaceOnlyWhenItLoads)
{
    InstallDemoDefinitions(box_);
    const std::string settings = box_.SystemSettingPath();
    const std::string defaults = box_.SettingsDirectory() + "/DefaultSystemSetting.xml";
    const std::string definition = box_.DeviceXmlDirectory() + "/TarnSensorIR2.xml";
    ASSERT_TRUE(WriteTextFile(defaults, ReadTextFile(settings)));
    const std::string settingsText = ReadTextFile(settings);
    const std::string definitionText = ReadTextFile(definition);
    ASSERT_NE("", definitionText);
    const std::map<std::string, std::string> remote = {
        {"notes.txt", "the operator's notes, complete\n"},
        {"other.xml", "<?xml version=\"1.0\"?>\n<inventory><item>1</item></inventory>\n"},
        {"half-settings.xml", settingsText.substr(0, settingsText.size() / 2)},
        {"half-definition.xml", definitionText.substr(0, definitionText.size() / 2)},
        {"settings.xml", settingsText + "<!-- fetched -->\n"},
        {"definition.xml", definitionText + "<!-- fetched -->\n"},
    };
    for (const auto& [name, text] : remote)
        ASSERT_TRUE(WriteTextFile(server_ + "/" + name, text));
    ASSERT_NO_FATAL_FAILURE(Start());

    const auto run = [&](const std::vector<FetchCase>& cases) {
        for (const FetchCase& c : cases) {
            SCOPED_TRACE(c.remote + " -> " + c.destination);
            const std::string before = ReadTextFile(c.destination);
            const Reply reply = SaveFile(c.remote, c.destination);
            if (c.done) {
                EXPECT_EQ("SUCCESS", reply.status) << reply.message;
                EXPECT_TRUE(remote.at(c.remote) == ReadTextFile(c.destination));
            } else {
                EXPECT_EQ("FAILURE", reply.status);
                EXPECT_EQ("500", reply.code);
                const std::string head = "The fetched file does not load; the old one is kept. src:[" + c.remote +
                                         "] dest:[" + c.destination + "] [";
                EXPECT_EQ(0u, reply.message.rfind(head, 0)) << reply.message;
                EXPECT_TRUE(before == ReadTextFile(c.destination));
            }
            EXPECT_EQ(std::vector<std::string>{}, Temporaries(FileUtil::GetParentDirectory(c.destination)));
        }
    };
    std::vector<FetchCase> refused;
    for (const std::string& destination : {settings, defaults, definition}) {
        for (const char* name : {"notes.txt", "other.xml", "half-settings.xml", "half-definition.xml"})
            refused.push_back({name, destination, false});
    }
    // Each kind of file is refused where the other kind is loaded.
    refused.push_back({"definition.xml", settings, false});
    refused.push_back({"definition.xml", defaults, false});
    refused.push_back({"settings.xml", definition, false});
    run(refused);
    EXPECT_EQ("SUCCESS", Post(Request("21", "SendConfig")).status);
    // The logger starts on the files the refusals kept.
    ASSERT_NO_FATAL_FAILURE(Stop());
    ASSERT_NO_FATAL_FAILURE(Start());

    run({
        {"settings.xml", defaults, true},
        {"definition.xml", definition, true},
        // A file the logger does not load is fetched as it comes.
        {"notes.txt", box_.DeviceXmlDirectory() + "/notes.txt", true},
        {"half-definition.xml", box_.Path("/tmp/half-definition.xml"), true},
        {"settings.xml", settings, true},
    });
    ASSERT_NO_FATAL_FAILURE(Stop());
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(std::string::npos, box_.ReadLog().find("Load SystemSetting.xml failed"));
    EXPECT_EQ("SUCCESS", Post(Request("22", "SendConfig")).status);
}

// "SaveFile" onto the live Logger.log put a new file in its place, and every
// later line went to the deleted one; a destination ending in "/" was taken
// for the file before it.
TEST_F(HostileCommandsEndToEnd, TheOpenLogFilesAndAFileNamedAsAFolderAreNoDestinations)
{
    InstallDemoDefinitions(box_);
    ASSERT_TRUE(box_.WriteLoggerSetting({{"SFTPServerURL", kOperatorServer}, {"EnableRawDataLog", "3"}}));
    ASSERT_TRUE(WriteTextFile(server_ + "/plain.txt", "plain\n"));
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string logs = box_.LogDirectory();
    struct stat before {};
    ASSERT_EQ(0, ::stat(logPath_.c_str(), &before));
    ASSERT_EQ(0, ::symlink(logPath_.c_str(), box_.Path("/tmp/to_log").c_str()));
    const std::string settings = box_.SystemSettingPath();
    const std::string definition = box_.DeviceXmlDirectory() + "/TarnSensorIR2.xml";
    const std::string notes = box_.HomeDirectory() + "/notes.txt";
    ASSERT_TRUE(WriteTextFile(notes, "notes\n"));

    for (const std::string& destination : {
             logs + "/Logger.log",
             logs + "/InfoLogger.log",
             logs + "/RawData.log",
             logs + "/ErrorRate.log",
             logs + "/../Log/Logger.log",
             box_.Path("/tmp/to_log"),
             settings + "/",
             settings + "/.",
             settings + "/x",
             settings + "/../SystemSetting.xml",
             definition + "/",
             notes + "/",
             notes + "//",
             notes + "/new.txt",
         }) {
        SCOPED_TRACE(destination);
        ExpectRefusedBeforeTheTransfer("plain.txt", destination);
    }
    // The log file is the one the logger writes to.
    struct stat after {};
    ASSERT_EQ(0, ::stat(logPath_.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ("notes\n", ReadTextFile(notes));
    const Reply beside = SaveFile("plain.txt", logs + "/fetched.log");
    EXPECT_EQ("SUCCESS", beside.status) << beside.message;
}

// 24 clients each looping "Restart" kept every /GetLog waiting 2.4-4.3 s:
// each Restart held a worker for its wait and its place in a queue of
// reboot sequences.
TEST_F(HostileCommandsEndToEnd, AStreamOfRestartsHoldsNoWorker)
{
    // The stream lasts a few seconds here; a longer run for its figures:
    // TARN_RESTART_STREAM_SECONDS=20.
    const char* given = std::getenv("TARN_RESTART_STREAM_SECONDS");
    const int seconds = given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 4;
    constexpr int kClients = 32;
    ASSERT_NO_FATAL_FAILURE(Start());

    std::atomic<bool> done{false};
    std::atomic<int> restarts{0};
    std::atomic<int> failed{0};
    ClientThreads clients([&] { done = true; });
    for (int i = 0; i < kClients; ++i) {
        clients.Add([&] {
            while (!done) {
                const std::string status = PostStatus(Request("70", "Restart"));
                ++(status == "SUCCESS" ? restarts : failed);
            }
        });
    }
    long slowestPage = 0;
    long slowestState = 0;
    int probes = 0;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const Clock::time_point asked = Clock::now();
        EXPECT_NE("", Get("/GetLog"));
        const Clock::time_point paged = Clock::now();
        EXPECT_EQ("SUCCESS", PostStatus(Request("71", "GetLoggerStateForLogger")));
        const Clock::time_point stated = Clock::now();
        slowestPage = std::max(slowestPage, MsBetween(asked, paged));
        slowestState = std::max(slowestState, MsBetween(paged, stated));
        ++probes;
    }
    clients.Join();

    EXPECT_EQ(0, failed.load());
    EXPECT_GT(restarts.load(), kClients);
    // One reboot sequence, whatever the number of requests (the log file
    // is written in blocks; the console at once).
    EXPECT_TRUE(logger_.WaitForConsole("RestartRequestCommand Command result [0]")) << logger_.ConsoleOutput();
    EXPECT_TRUE(FileExists(box_.Path("/var/tmp/reboot_requested")));
    EXPECT_EQ(1u, Count(logger_.ConsoleOutput(), "LoggerManager reboot sequence start."));
    std::printf("%d clients looping Restart for %d s: %d Restart answered SUCCESS; %d probes, slowest GET /GetLog "
                "%ld ms, slowest GetLoggerStateForLogger %ld ms\n",
                kClients, seconds, restarts.load(), probes, slowestPage, slowestState);
    RecordProperty("slowest_getlog_ms", std::to_string(slowestPage));
    RecordProperty("slowest_logger_state_ms", std::to_string(slowestState));
}

// 20 SaveFiles cut by a kill left 20 hidden temporaries, and the transfer
// script's group lived on without the logger and finished its copy later.
TEST_F(HostileCommandsEndToEnd, AKilledSaveFileLeavesNoTransferAfterTheNextStart)
{
    ASSERT_TRUE(WriteTextFile(server_ + "/big.txt", std::string(64 * 1024, 'b')));
    // The transfer writes half of the file, then waits until it is ended.
    ASSERT_TRUE(WriteTextFile(sftp_ + ".cut", "stall"));
    const std::string definition = box_.DeviceXmlDirectory() + "/Fetched.xml";
    ASSERT_TRUE(WriteTextFile(definition, "old\n"));
    ASSERT_NO_FATAL_FAILURE(Start());
    int n = 0;
    for (const std::string& destination :
         {definition, box_.SettingsDirectory() + "/DefaultSystemSetting.xml", box_.LogDirectory() + "/fetched.txt"}) {
        SCOPED_TRACE(destination);
        const std::string folder = FileUtil::GetParentDirectory(destination);
        const bool existed = FileExists(destination);
        const std::string before = ReadTextFile(destination);
        ::unlink((sftp_ + ".pid").c_str());
        ++n;
        std::thread save([&] {
            // The reply never comes: the logger is killed first.
            CurlPost(Url(), Request("80", "SaveFile", Param("1", "big.txt") + Param("2", destination)),
                     box_.Path("/kill" + std::to_string(n) + ".xml"), box_.Path("/killed" + std::to_string(n) + ".xml"));
        });
        // Joined on every way out, so that a failed assertion leaves no thread.
        struct Joiner
        {
            std::thread& thread;
            ~Joiner() { Join(); }
            void Join()
            {
                if (thread.joinable())
                    thread.join();
            }
        } joined{save};
        ASSERT_TRUE(WaitFor([&] { return !ReadTextFile(sftp_ + ".pid").empty(); })) << box_.ReadLog();
        const pid_t group = static_cast<pid_t>(std::stol(ReadTextFile(sftp_ + ".pid")));
        ASSERT_EQ(1u, Temporaries(folder).size());
        ASSERT_TRUE(logger_.Signal(SIGKILL));
        int exitCode = 0;
        ASSERT_TRUE(logger_.WaitForExit(&exitCode));
        // The transfer ended with the logger; its temporary stays until the
        // next start.
        EXPECT_TRUE(WaitFor([&] { return !GroupIsAlive(group); }));
        EXPECT_EQ(1u, Temporaries(folder).size());
        joined.Join();
        ASSERT_NO_FATAL_FAILURE(Start());
        EXPECT_EQ(std::vector<std::string>{}, Temporaries(folder));
        EXPECT_EQ(existed, FileExists(destination));
        EXPECT_TRUE(before == ReadTextFile(destination));
    }
}

// SIGTERM 1 s into a stalled SaveFile: the logger ended only at the
// transfer's time limit (5 minutes by default), and a transfer that hung
// past the stop put its file in place although nobody was answered.
TEST_F(HostileCommandsEndToEnd, AStopEndsATransferAtOnceAndLeavesItsDestinationAsItWas)
{
    const std::string remote(64 * 1024, 'r');
    ASSERT_TRUE(WriteTextFile(server_ + "/big.txt", remote));
    struct Case
    {
        const char* what;
        const char* file; // the stand-in's control file
        const char* text;
    };
    const Case cases[] = {
        {"stalled half way", ".cut", "stall"},
        {"hanging before its copy", ".hang", "40\n"},
    };
    const std::string destination = box_.DeviceXmlDirectory() + "/Fetched.txt";
    const std::string folder = box_.DeviceXmlDirectory();
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        ::unlink((sftp_ + ".cut").c_str());
        ::unlink((sftp_ + ".hang").c_str());
        ::unlink((sftp_ + ".pid").c_str());
        ASSERT_TRUE(WriteTextFile(sftp_ + c.file, c.text));
        ASSERT_TRUE(WriteTextFile(destination, "old\n"));
        ASSERT_NO_FATAL_FAILURE(Start());
        std::thread save([&] {
            // The stop closes the connection: no answer comes.
            CurlPost(Url(), Request("81", "SaveFile", Param("1", "big.txt") + Param("2", destination)),
                     box_.Path("/stop" + std::to_string(i) + ".xml"),
                     box_.Path("/stopped" + std::to_string(i) + ".xml"));
        });
        struct Joiner
        {
            std::thread& thread;
            ~Joiner()
            {
                if (thread.joinable())
                    thread.join();
            }
        } joined{save};
        ASSERT_TRUE(WaitFor([&] { return !ReadTextFile(sftp_ + ".pid").empty(); })) << box_.ReadLog();
        const pid_t group = static_cast<pid_t>(std::stol(ReadTextFile(sftp_ + ".pid")));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Clock::time_point signalled = Clock::now();
        ASSERT_TRUE(logger_.Signal(SIGTERM));
        int exitCode = -1;
        // Within the stop's own bound, far below the transfer's limit.
        ASSERT_TRUE(logger_.WaitForExit(&exitCode)) << logger_.ConsoleOutput();
        const long stopMs = MsBetween(signalled, Clock::now());
        EXPECT_EQ(0, exitCode) << logger_.ConsoleOutput();
        EXPECT_FALSE(GroupIsAlive(group));
        EXPECT_EQ("old\n", ReadTextFile(destination));
        EXPECT_EQ(std::vector<std::string>{}, Temporaries(folder));
        EXPECT_NE(std::string::npos, box_.ReadLog().find("SftpUtil Transfer ended by the stop [get]")) << box_.ReadLog();
        std::printf("SIGTERM 1 s into a transfer %s: the logger ended %ld ms later\n", c.what, stopMs);
        RecordProperty(std::string("stop_ms_") + c.file, std::to_string(stopMs));
    }
}

// SIGTERM while NetworkReset's tool ran: the stop waited for the tool, 43-59
// s for a 45-60 s one and for good for one that hangs (as a network script
// on a dead link does); the package-update and date scripts held it alike.
TEST_F(HostileCommandsEndToEnd, AStopEndsAHangingBoxToolAndItsGroupAndExitsCleanly)
{
    struct Case
    {
        const char* command;
        const char* script;
        std::string param;
        const char* logged; // the command's line with the tool's result
    };
    const Case cases[] = {
        {"NetworkReset", "/usr/local/bmrscripts/initial_reset.sh", "", "initial_reset.sh result ["},
        {"UpdateApkForLogger", "/usr/local/bmrcee/package_newest", "", "package_newest result ["},
        {"SetDateForLogger", "/usr/local/bmrntp/set_date.sh", Param("1", "20240131235959"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string script = box_.Path(c.script);
        // The tool hangs, with a child of its own; it says which group it
        // runs in once that child runs.
        ::unlink((script + ".group").c_str());
        ASSERT_TRUE(WriteScript(script, "read -r _ _ _ _ group _ < /proc/$$/stat\nsleep 600 &\n"
                                        "echo \"$group\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.group\"\nwait\n"));
        ASSERT_NO_FATAL_FAILURE(Start());
        std::string status = "none";
        ClientThreads clients;
        clients.Add([&] { status = PostStatus(Request("90", c.command, c.param)); });
        ASSERT_TRUE(WaitFor([&] { return !ReadTextFile(script + ".group").empty(); })) << box_.ReadLog();
        const pid_t group = static_cast<pid_t>(std::stol(ReadTextFile(script + ".group")));
        ASSERT_TRUE(GroupIsAlive(group));
        const Clock::time_point signalled = Clock::now();
        ASSERT_TRUE(logger_.Signal(SIGTERM));
        int exitCode = -1;
        // Within the stop's own bound; the tool would run for ten minutes.
        ASSERT_TRUE(logger_.WaitForExit(&exitCode)) << logger_.ConsoleOutput();
        const long stopMs = MsBetween(signalled, Clock::now());
        EXPECT_EQ(0, exitCode) << logger_.ConsoleOutput();
        EXPECT_TRUE(WaitFor([&] { return !GroupIsAlive(group); }));
        clients.Join();
        // The client is told the tool failed, or its connection is closed by
        // the stop.
        EXPECT_TRUE(status == "FAILURE" || status.empty()) << status;
        const std::string log = box_.ReadLog();
        if (c.logged != nullptr) {
            EXPECT_NE(std::string::npos, log.find(std::string(c.logged) + "-3]")) << log;
        }
        for (const char* line : {"LoggerManager StopLogging", "LoggerManager KillServer", "LoggerManager Kill\n"})
            EXPECT_NE(std::string::npos, log.find(line)) << line;
        std::printf("SIGTERM while %s's tool hangs: the logger ended %ld ms later\n", c.command, stopMs);
        RecordProperty(std::string("stop_ms_") + c.command, std::to_string(stopMs));
    }
}

// With twenty commands queued on the command lock, each holding one of the
// HTTP server's sixteen workers, a plain GET /GetLog waited 18.7 s.
TEST_F(HostileCommandsEndToEnd, TwentyQueuedCommandsLeaveWorkersForThePages)
{
    // A network reset that lasts until the test lets it end.
    const std::string script = box_.Path(kResetScript);
    ASSERT_TRUE(WriteScript(script, "touch \"$0.running\"\ni=0\n"
                                    "while [ ! -f \"$0.release\" ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n"
                                    "exit 0\n"));
    ASSERT_NO_FATAL_FAILURE(Start());

    std::mutex mutex;
    std::vector<Reply> replies;
    const std::string release = script + ".release";
    ClientThreads clients([&] { WriteTextFile(release, ""); });
    const auto send = [&] {
        clients.Add([&] {
            const Reply reply = Post(Request("60", "NetworkReset"));
            std::lock_guard<std::mutex> lock(mutex);
            replies.push_back(reply);
        });
    };
    send();
    ASSERT_TRUE(WaitFor([&] { return FileExists(script + ".running"); }));
    constexpr size_t kQueued = 20;
    // The network reset is a lifecycle command: four wait in their lane.
    constexpr size_t kWaiters = 4;
    for (size_t i = 0; i < kQueued; ++i)
        send();
    // The first holds the lane: those beyond the bound are answered at once.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return replies.size() >= kQueued - kWaiters;
    }));
    const Clock::time_point asked = Clock::now();
    const std::string page = Get("/GetLog");
    const Clock::time_point answered = Clock::now();
    EXPECT_NE("", page);
    // Nothing keeps the box from rebooting meanwhile.
    const Reply restart = Post(Request("61", "Restart"));
    EXPECT_EQ("SUCCESS", restart.status) << restart.message;
    EXPECT_TRUE(FileExists(box_.Path("/var/tmp/reboot_requested")));
    EXPECT_FALSE(FileExists(release));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(kQueued - kWaiters, replies.size());
        for (const Reply& reply : replies) {
            EXPECT_EQ("401", reply.code);
            EXPECT_EQ("Too many commands waiting. [NetworkReset]", reply.message);
        }
    }
    clients.Join();
    size_t succeeded = 0;
    for (const Reply& reply : replies)
        succeeded += reply.status == "SUCCESS" ? 1 : 0;
    EXPECT_EQ(kWaiters + 1, succeeded);
    std::printf("twenty NetworkReset queued behind one: %zu refused at once, GET /GetLog answered in %ld ms, "
                "Restart answered in %ld ms\n",
                kQueued - kWaiters, MsBetween(asked, answered), MsBetween(restart.sent, restart.answered));
    RecordProperty("getlog_with_twenty_queued_ms", std::to_string(MsBetween(asked, answered)));
}

} // namespace
} // namespace test
} // namespace tarn
