#include "app/process/demo_plant.h"
#include "app/process/lan_client.h"
#include "app/process/logger_process.h"
#include "command/restart_request_command.h"
#include "common/box_fixture.h"
#include "http/http_test_support.h"
#include "log/log_text.h"

#include <Poco/File.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace test {
namespace {

// The commands and pages of the running logger driven by curl as a careless
// or hostile client on the LAN would drive them, with an SFTP stand-in that
// really copies files.

const std::string kSettingsFixture = "config/SystemSetting.xml";
const std::string kStarted = "StartLogging. Summary interval";
const std::string kTimeout = "/usr/bin/timeout";
const std::string kScript = "/usr/local/etc/tarnscript/sftp_operation.sh";

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_ino == second.st_ino &&
           first.st_dev == second.st_dev;
}

class CarelessClientEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(box_.UseSystemSetting(kSettingsFixture));
        script_ = box_.Path(kScript);
        // The copying stand-in in place of the recording one.
        server_ = InstallCopyingSftp(box_, script_);
        ASSERT_NE("", server_);
        // A program that must never run: it leaves a marker when it does.
        evil_ = box_.Path("/evil.sh");
        evilMarker_ = box_.Path("/evil.ran");
        ASSERT_TRUE(WriteScript(evil_, "touch '" + evilMarker_ + "'\nexit 0\n"));
    }

    void TearDown() override
    {
        if (logger_.Pid() > 0)
            StopLogger();
    }

    // The same port at a restart: the environment is given once.
    void StartLogger()
    {
        if (port_.empty()) {
            port_ = FreePort();
            logger_.SetEnvironment("TARN_HTTP_PORT", port_);
        }
        // A restart writes into the same log: wait for one more start line.
        const size_t starts = CountOf(box_.ReadLog(), kStarted);
        ASSERT_TRUE(logger_.Start());
        ASSERT_TRUE(WaitFor([&] { return CountOf(box_.ReadLog(), kStarted) > starts; })) << logger_.ConsoleOutput();
        url_ = "http://127.0.0.1:" + port_;
    }

    void StopLogger()
    {
        ASSERT_TRUE(logger_.Signal(SIGTERM));
        int exitCode = -1;
        ASSERT_TRUE(logger_.WaitForExit(&exitCode)) << logger_.ConsoleOutput();
        EXPECT_EQ(0, exitCode) << logger_.ConsoleOutput();
    }

    // POSTs the request with curl; the reply file.
    std::string Post(const std::string& name, const std::string& request)
    {
        const std::string in = box_.Path("/" + name + ".request.xml");
        const std::string out = box_.Path("/" + name + ".reply.xml");
        EXPECT_EQ(0, CurlPost(url_, request, in, out)) << "curl " << name;
        return out;
    }

    std::string Status(const std::string& reply) { return XPathText(reply, "/commandResponse/status"); }
    std::string Code(const std::string& reply) { return XPathText(reply, "/commandResponse/detail/code"); }
    std::string Message(const std::string& reply) { return XPathText(reply, "/commandResponse/detail/message"); }

    LoggerBox box_;
    LoggerProcess logger_{box_};
    std::string port_;
    std::string url_;
    std::string script_;
    std::string server_;
    std::string evil_;
    std::string evilMarker_;
};

// A fetched file must never replace the logger settings, which name the
// programs the logger runs: SaveFile onto LoggerSetting.xml (by any path,
// link or second name) replaced it, and after a restart a plain UploadFile
// ran the program that file named.
TEST_F(CarelessClientEndToEnd, SaveFileNeverReplacesTheLoggerSettings)
{
    ASSERT_TRUE(box_.WriteLoggerSetting({{"SFTPServerURL", "sftp.example.invalid"}}));
    ASSERT_TRUE(WriteTextFile(server_ + "/plain.txt", "plain content\n"));
    // Logger settings that would run the program above for every transfer.
    const std::string evilSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LoggerSetting>\n"
                                     "  <SFTPOperationScriptPath>" + evil_ + "</SFTPOperationScriptPath>\n"
                                     "  <PostCloudCooperationScriptPath>" + evil_ +
                                     "</PostCloudCooperationScriptPath>\n</LoggerSetting>\n";
    ASSERT_TRUE(WriteTextFile(server_ + "/evil.xml", evilSettings));
    const std::string definition = ReadTextFile(FixturePath("devices/tarn_meter_tm3t_tcp.xml"));
    ASSERT_FALSE(definition.empty());
    ASSERT_TRUE(WriteTextFile(server_ + "/definition.xml", definition));
    ASSERT_TRUE(WriteTextFile(box_.DeviceXmlDirectory() + "/Existing.xml", "<old/>\n"));

    // Links and a second name, made the way an operator on the box could.
    const std::string settingsFile = box_.LoggerSettingPath();
    const std::string outside = box_.Path("/outside.txt");
    ASSERT_TRUE(WriteTextFile(outside, "outside\n"));
    const std::string homeTarget = box_.HomeDirectory() + "/Log/link_target.txt";
    ASSERT_TRUE(WriteTextFile(homeTarget, "before\n"));
    ASSERT_EQ(0, ::symlink(settingsFile.c_str(), box_.Path("/tmp/to_settings").c_str()));
    ASSERT_EQ(0, ::symlink(outside.c_str(), (box_.HomeDirectory() + "/to_outside").c_str()));
    ASSERT_EQ(0, ::symlink(homeTarget.c_str(), box_.Path("/tmp/to_home").c_str()));

    ASSERT_NO_FATAL_FAILURE(StartLogger());
    ASSERT_EQ(0, ::link(settingsFile.c_str(), box_.Path("/tmp/second_name").c_str()));
    const std::string settingsBefore = ReadTextFile(settingsFile);
    ASSERT_FALSE(settingsBefore.empty());

    struct Case {
        std::string remote;
        std::string destination;
        bool written;
        std::string landsIn;  // the file the copy reaches, when written
    };
    const std::string settingsFolder = box_.SettingsDirectory();
    const std::vector<Case> cases = {
        {"plain.txt", box_.HomeDirectory() + "/Log/fetched.txt", true, ""},
        {"plain.txt", box_.DeviceXmlDirectory() + "/fetched.txt", true, ""},
        // In the settings folder only the plant settings files are destinations.
        {"plain.txt", settingsFolder + "/fetched.txt", false, ""},
        {"plain.txt", box_.Path("/tmp/fetched.txt"), true, ""},
        {"definition.xml", box_.DeviceXmlDirectory() + "/Existing.xml", true, ""},
        {"plain.txt", box_.Path("/tmp/to_home"), true, homeTarget},
        {"evil.xml", settingsFile, false, ""},
        {"evil.xml", settingsFolder + "/./LoggerSetting.xml", false, ""},
        {"evil.xml", settingsFolder + "/../SettingsXML/LoggerSetting.xml", false, ""},
        {"evil.xml", settingsFolder + "//LoggerSetting.xml", false, ""},
        {"evil.xml", box_.Path("/tmp/to_settings"), false, ""},
        {"evil.xml", box_.Path("/tmp/second_name"), false, ""},
        {"plain.txt", box_.HomeDirectory() + "/to_outside", false, ""},
        {"plain.txt", box_.Path("/etc/fetched.txt"), false, ""},
        {"plain.txt", box_.Path("/tmp/" + std::string(300, 'n')), false, ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("row " + std::to_string(i) + " " + c.remote + " -> " + c.destination);
        ::unlink((script_ + ".args").c_str());
        const std::string reply =
            Post("save" + std::to_string(i), Request(std::to_string(200 + i), "SaveFile",
                                                     Param("1", c.remote) + Param("2", c.destination)));
        const std::string lands = c.landsIn.empty() ? c.destination : c.landsIn;
        if (c.written) {
            EXPECT_EQ("SUCCESS", Status(reply)) << ReadTextFile(reply);
            EXPECT_EQ(ReadTextFile(server_ + "/" + c.remote), ReadTextFile(lands));
        } else {
            EXPECT_EQ("FAILURE", Status(reply)) << ReadTextFile(reply);
            EXPECT_EQ("400", Code(reply));
            EXPECT_EQ("Request parameter error. [" + c.remote + "] [" + c.destination + "]", Message(reply));
            // Refused before the script ran.
            EXPECT_FALSE(FileExists(script_ + ".args"));
        }
    }
    EXPECT_EQ(settingsBefore, ReadTextFile(settingsFile));
    EXPECT_TRUE(SameFile(settingsFile, box_.Path("/tmp/second_name")));
    EXPECT_EQ("outside\n", ReadTextFile(outside));

    // After a restart a plain transfer runs the configured stand-in only.
    ASSERT_NO_FATAL_FAILURE(StopLogger());
    ASSERT_NO_FATAL_FAILURE(StartLogger());
    const std::string upload = Post("upload", Request("300", "UploadFile",
                                                      Param("1", box_.HomeDirectory() + "/Log/fetched.txt") +
                                                          Param("2", "/up/fetched.txt")));
    EXPECT_EQ("SUCCESS", Status(upload)) << ReadTextFile(upload);
    EXPECT_EQ("plain content\n", ReadTextFile(server_ + "/up/fetched.txt"));
    EXPECT_EQ("put", RecordedArgs(script_).at(3));
    EXPECT_FALSE(FileExists(evilMarker_));
}

// A hung transfer held the command lock without limit, so a remote reboot
// waited behind it for as long as the transfer took.
TEST_F(CarelessClientEndToEnd, RestartIsNotHeldByAHungTransfer)
{
    const int limitMs = 3000;
    logger_.SetEnvironment("TARN_SFTP_TIME_LIMIT_MS", std::to_string(limitMs));
    ASSERT_TRUE(WriteTextFile(server_ + "/slow.txt", "slow\n"));
    // The copy would come long after every deadline of this test.
    ASSERT_TRUE(WriteTextFile(script_ + ".hang", "600\n"));
    ASSERT_NO_FATAL_FAILURE(StartLogger());

    using Clock = std::chrono::steady_clock;
    const std::string destination = box_.Path("/tmp/slow.txt");
    std::string saveReply;
    Clock::time_point saveSent;
    Clock::time_point saveAnswered;
    std::thread save([&] {
        saveSent = Clock::now();
        saveReply = Post("slow-save", Request("400", "SaveFile", Param("1", "slow.txt") + Param("2", destination)));
        saveAnswered = Clock::now();
    });
    // The transfer is under way once the stand-in has written its id.
    ASSERT_TRUE(WaitFor([&] { return !ReadTextFile(script_ + ".pid").empty(); }))
        << box_.ReadLog();
    const Clock::time_point restartSent = Clock::now();
    const std::string restart = Post("restart", Request("401", "Restart"));
    const Clock::time_point restartAnswered = Clock::now();
    save.join();

    EXPECT_EQ("FAILURE", Status(saveReply)) << ReadTextFile(saveReply);
    EXPECT_EQ("500", Code(saveReply));
    EXPECT_EQ("download failed src:[slow.txt] dest:[" + destination + "]", Message(saveReply));
    EXPECT_EQ("SUCCESS", Status(restart)) << ReadTextFile(restart);
    EXPECT_TRUE(FileExists(box_.Path("/var/tmp/reboot_requested")));
    // The script and the copy it started were ended together.
    const pid_t group = static_cast<pid_t>(std::stol(ReadTextFile(script_ + ".pid")));
    // (A killed process may take a moment to end.)
    EXPECT_TRUE(WaitFor([&] { return !GroupIsAlive(group); }));
    EXPECT_FALSE(FileExists(destination));

    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto ms = [](Clock::duration d) { return static_cast<long>(duration_cast<milliseconds>(d).count()); };
    const long afterLimitMs = ms(restartAnswered - saveSent) - limitMs;
    std::printf("transfer limit %d ms: SaveFile answered %ld ms after it was sent; Restart answered %ld ms after it "
                "was sent, %ld ms after the transfer's limit and %ld ms after the SaveFile reply (its own wait is "
                "%ld ms)\n",
                limitMs, ms(saveAnswered - saveSent), ms(restartAnswered - restartSent), afterLimitMs,
                ms(restartAnswered - saveAnswered), static_cast<long>(RestartRequestCommand::kWaitMs));
    RecordProperty("restart_after_limit_ms", std::to_string(afterLimitMs));
}

// The flush re-created an empty Logger.log where the log had been moved
// away, so UploadNormalLog answered SUCCESS and sent an empty file.
TEST_F(CarelessClientEndToEnd, UploadNormalLogWithTheLogMovedAway)
{
    // Buffered, as on the box: the flush is what re-created the file.
    ASSERT_TRUE(box_.WriteLoggerSetting({{"EnableLogBufferedIO", "1"}}));
    ASSERT_NO_FATAL_FAILURE(StartLogger());
    const std::string moved = box_.LogDirectory() + "/Logger.log.moved";
    ASSERT_EQ(0, std::rename(box_.LogPath().c_str(), moved.c_str()));

    const std::string reply = Post("upload-log", Request("500", "UploadNormalLog", Param("1", "/logs/x.log")));
    EXPECT_EQ("FAILURE", Status(reply)) << ReadTextFile(reply);
    EXPECT_EQ("400", Code(reply));
    EXPECT_EQ("[" + box_.LogPath() + "] is not exist.", Message(reply));
    EXPECT_FALSE(FileExists(script_ + ".args"));
    EXPECT_FALSE(FileExists(box_.LogPath()));
    // What was buffered went to the file where it now lies.
    EXPECT_NE(std::string::npos, ReadTextFile(moved).find("Start AppVer:"));
}

// Request text reached the log lines whole: a definition name of 1 MB wrote
// 1 MB lines, so a few such requests rolled away all earlier log history.
TEST_F(CarelessClientEndToEnd, RequestsWithHugeNamesLeaveTheLogHistory)
{
    ASSERT_NO_FATAL_FAILURE(StartLogger());
    const std::string huge(1024 * 1024, 'n');
    const std::vector<std::string> requests = {
        Request("600", "GetDeviceConfigForLogger", Param("1", huge)),
        Request("601", "DeleteDeviceConfigForLogger", Param("1", huge)),
        Request("602", "SaveFile", Param("1", huge) + Param("2", "/tmp/" + huge)),
        Request("603", "UploadFile", Param("1", "/tmp/" + huge) + Param("2", huge)),
        Request("604", "GetMeasurementData", Param("1", huge) + Param("2", huge)),
    };
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        const std::string reply = Post("huge", requests[static_cast<size_t>(i) % requests.size()]);
        EXPECT_EQ("FAILURE", Status(reply));
    }
    EXPECT_NE("", Post("flush", Request("605", "GetLoggerStateForLogger")));
    const std::string flushed = box_.Path("/flush.html");
    EXPECT_EQ(0, ProcessRunner::Run(kTimeout, {"60", "/usr/bin/curl", "-s", "-o", flushed, url_ + "/FlushLog"}));
    for (const std::string& file : {box_.LogPath(), box_.LogDirectory() + "/InfoLogger.log"}) {
        SCOPED_TRACE(file);
        const std::string log = ReadTextFile(file);
        EXPECT_NE(std::string::npos, log.find("Start AppVer:"));
        EXPECT_FALSE(FileExists(file + ".1"));
        EXPECT_LT(log.size(), 200u * 1024u);
        EXPECT_EQ(std::string::npos, log.find(std::string(LogText::kMaxLength + 1, 'n')));
    }
}

} // namespace
} // namespace test
} // namespace tarn
