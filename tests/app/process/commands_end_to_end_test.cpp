#include "app/process/demo_plant.h"
#include "app/process/lan_client.h"
#include "app/process/logger_process.h"
#include "common/box_fixture.h"
#include "common/time_stamp.h"
#include "common/file_util.h"
#include "common/xml_node.h"
#include "fake_cloud/fake_cloud.h"
#include "http/http_test_support.h"
#include "log/log_text.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <gtest/gtest.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <csignal>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace test {
namespace {

const std::string kTimeout = "/usr/bin/timeout";
const std::string kXmllint = "/usr/bin/xmllint";

// The logger's own definition element of a fixture file.
std::string Definition(const std::string& fixture)
{
    const std::string text = ReadTextFile(FixturePath(fixture));
    const size_t at = text.find("<lggrdev:");
    return at == std::string::npos ? std::string() : text.substr(at);
}

// The demo plant with every stand-in: the cloud stand-in recording into a
// folder of the box, the RS485 daemon stand-in, the box tools; a day of
// stored measurements three days back; the built logger on a free port,
// driven by curl.
class CommandsEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeCloud::Options options;
        options.recordDir = box_.Path("/cloud");
        cloud_ = std::make_unique<FakeCloud>(options);
        ASSERT_TRUE(cloud_->Start());

        std::string settings = ReadTextFile(FixturePath("demo/SystemSetting.xml"));
        settings = Replace(settings, "https://cloud.example.net/logger", cloud_->GetUrl());
        ASSERT_TRUE(WriteTextFile(box_.SystemSettingPath(), settings));
        ASSERT_TRUE(WriteTextFile(box_.SettingsDirectory() + "/DefaultSystemSetting.xml",
                                  Replace(settings, "planeName=\"Demo plant\"", "planeName=\"Default plant\"")));
        ASSERT_TRUE(box_.WriteLoggerSetting({{"SFTPServerURL", "sftp.example.invalid"},
                                             {"SFTPUserName", "plant"},
                                             {"SFTPPass", "secret"},
                                             {"EnableLogBufferedIO", "0"}}));
        InstallDemoDefinitions(box_);
        ASSERT_NO_FATAL_FAILURE(SeedDay());

        const std::string socket = box_.Path("/mnt/system/tkwcom/tarnwick.com");
        Poco::File(box_.Path("/mnt/system/tkwcom")).createDirectories();
        daemon_ = std::make_unique<DaemonProgram>(
            std::vector<std::string>{"--socket", socket, "--plant", FixturePath("demo/plant.xml")},
            box_.Path("/rs485d.log"));
        ASSERT_TRUE(daemon_->Start()) << ReadTextFile(box_.Path("/rs485d.log"));

        port_ = FreePort();
        logger_.SetEnvironment("TARN_HTTP_PORT", port_);
        logger_.SetEnvironment("TARN_CTIF_INPUT_FILE", box_.Path("/ctif_inputs"));
        ASSERT_TRUE(WriteTextFile(box_.Path("/ctif_inputs"), "0\n"));
        ASSERT_TRUE(logger_.Start());
        ASSERT_TRUE(logger_.WaitForLog("StartLogging. Summary interval")) << logger_.ConsoleOutput();
        url_ = "http://127.0.0.1:" + port_;
    }

    void TearDown() override
    {
        if (logger_.Pid() > 0) {
            logger_.Signal(SIGTERM);
            int exitCode = -1;
            logger_.WaitForExit(&exitCode);
        }
        if (daemon_)
            daemon_->Stop();
        if (cloud_)
            cloud_->Stop();
    }

    // Three rows of two items, on the day three days back, in that day's
    // file, written with the sqlite3 tool as the store lays it out.
    void SeedDay()
    {
        const TimeStampPtr day = TimeStamp::GetDayStart(*TimeStamp::Now(), -3);
        dayStart_ = day->ToCompactString();
        dayEnd_ = TimeStamp(day->GetTimestamp() + 86399LL * Poco::Timestamp::resolution()).ToCompactString();
        const std::string date = day->Format("%Y-%m-%d");
        const std::string folder = box_.HomeDirectory() + "/Database/Summary";
        Poco::File(folder).createDirectories();
        const std::string file = folder + "/measurement_log_" + day->Format("%Y%m%d") + ".db";
        const std::string sql =
            "CREATE TABLE measurement_log (commonId VARCHAR(38), time VARCHAR(19), physicalId VARCHAR(4), "
            "branchNo VARCHAR(2), valueId VARCHAR(32), value REAL, scale INTEGER, fs INTEGER, deviceId INTEGER, "
            "sent BOOLEAN DEFAULT 0, PRIMARY KEY( commonId, time) );"
            "INSERT INTO measurement_log VALUES ('010101111202', '" + date + " 01:00:00', '0101', '01', '111202', "
            "5000, 2, 0, 1, 1);"
            "INSERT INTO measurement_log VALUES ('010101111202', '" + date + " 01:05:00', '0101', '01', '111202', "
            "5100, 2, 0, 1, 1);"
            "INSERT INTO measurement_log VALUES ('010101114202', '" + date + " 01:05:00', '0101', '01', '114202', "
            "123456, 2, 0, 1, 0);";
        ASSERT_EQ(0, ProcessRunner::Run("/usr/bin/sqlite3", {file, sql}));
        seeded_ = {"010101111202|" + day->Format("%Y%m%d") + "010000",
                   "010101111202|" + day->Format("%Y%m%d") + "010500",
                   "010101114202|" + day->Format("%Y%m%d") + "010500"};
    }

    // POSTs the request with curl; the reply file, checked well-formed by
    // xmllint.
    std::string Post(const std::string& name, const std::string& request)
    {
        const std::string in = box_.Path("/" + name + ".request.xml");
        const std::string out = box_.Path("/" + name + ".reply.xml");
        EXPECT_TRUE(WriteTextFile(in, request));
        Curl({"-H", "Content-Type: text/xml", "--data-binary", "@" + in, url_ + "/"}, out);
        EXPECT_EQ(0, ProcessRunner::Run(kXmllint, {"--noout", out})) << ReadTextFile(out);
        return out;
    }

    std::string Curl(const std::vector<std::string>& args, const std::string& outFile)
    {
        std::vector<std::string> all = {"60", "/usr/bin/curl", "-s", "-S", "--max-time", "50", "-o", outFile};
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_EQ(0, ProcessRunner::Run(kTimeout, all)) << "curl " << args.back();
        return ReadTextFile(outFile);
    }

    // The cloud's record files of the command, in order.
    std::vector<std::string> CloudRecords(const std::string& command)
    {
        std::vector<std::string> files;
        const std::string index = ReadTextFile(box_.Path("/cloud/index"));
        size_t from = 0;
        while (from < index.size()) {
            size_t end = index.find('\n', from);
            if (end == std::string::npos)
                end = index.size();
            const std::string line = index.substr(from, end - from);
            const size_t blank = line.find(' ');
            if (blank != std::string::npos && line.compare(blank + 1, command.size() + 1, command + " ") == 0)
                files.push_back(box_.Path("/cloud/" + line.substr(0, blank) + "-" + command + ".xml"));
            from = end + 1;
        }
        return files;
    }

    // "commonid|t" of each record of a recorded ReceiveMeasurementData,
    // read by xmllint.
    std::multiset<std::string> MeasurementRows(const std::string& file)
    {
        std::multiset<std::string> rows;
        const int count = std::atoi(XPathText(file, "count(//p)").c_str());
        for (int i = 1; i <= count; ++i) {
            const std::string at = "(//p)[" + std::to_string(i) + "]";
            rows.insert(XPathText(file, at + "/@commonid") + "|" + XPathText(file, at + "/@t"));
        }
        return rows;
    }

    LoggerBox box_;
    LoggerProcess logger_{box_};
    std::unique_ptr<FakeCloud> cloud_;
    std::unique_ptr<DaemonProgram> daemon_;
    std::string port_;
    std::string url_;
    std::string dayStart_;
    std::string dayEnd_;
    std::multiset<std::string> seeded_;
};

TEST_F(CommandsEndToEnd, TheRoadOfACommandThroughTheRunningLogger)
{
    // The resend: answered at once, then the rows reach the cloud.
    const std::string resend =
        Post("resend", Request("101", "GetMeasurementData", Param("1", dayStart_) + Param("2", dayEnd_)));
    EXPECT_EQ("SUCCESS", XPathText(resend, "/commandResponse/status")) << ReadTextFile(resend);
    EXPECT_EQ("101", XPathText(resend, "/commandResponse/@id"));
    ASSERT_TRUE(WaitFor([&] { return !CloudRecords("ReceiveMeasurementData").empty(); })) << box_.ReadLog();
    const std::vector<std::string> measurements = CloudRecords("ReceiveMeasurementData");
    ASSERT_EQ(1U, measurements.size());
    EXPECT_EQ(seeded_, MeasurementRows(measurements.front())) << ReadTextFile(measurements.front());

    // An edit of the settings, taken by the cloud and saved.
    const std::string start = Post("edit-start", Request("102", "SettingEditStartForLogger"));
    EXPECT_EQ("SUCCESS", XPathText(start, "/commandResponse/status")) << ReadTextFile(start);
    EXPECT_EQ("Demo plant", XPathText(start, "/commandResponse/responseData/logger/@planeName"));
    const std::string editing = Post("editing", Request("103", "GetEditStateForLogger"));
    EXPECT_EQ("1", XPathText(editing, "/commandResponse/responseData/*[@x='1']")) << ReadTextFile(editing);

    const std::string edited =
        Replace(ReadTextFile(box_.SystemSettingPath()), "planeName=\"Demo plant\"", "planeName=\"Edited plant\"");
    const size_t root = edited.find("<logger");
    ASSERT_NE(std::string::npos, root);
    const int startsBefore = CountOf(box_.ReadLog(), "StartLogging. Summary interval");
    const std::string end = Post("edit-end", Request("104", "SettingEditEndForLogger", edited.substr(root)));
    EXPECT_EQ("SUCCESS", XPathText(end, "/commandResponse/status")) << ReadTextFile(end);
    const std::vector<std::string> configs = CloudRecords("ReceiveConfig");
    ASSERT_FALSE(configs.empty());
    EXPECT_EQ("Edited plant", XPathText(configs.back(), "//logger/@planeName")) << ReadTextFile(configs.back());
    EXPECT_EQ("Edited plant", XPathText(box_.SystemSettingPath(), "/logger/@planeName"));
    const std::string after = Post("edit-state", Request("105", "GetEditStateForLogger"));
    EXPECT_EQ("0", XPathText(after, "/commandResponse/responseData/*[@x='1']")) << ReadTextFile(after);
    EXPECT_TRUE(WaitFor([&] { return CountOf(box_.ReadLog(), "StartLogging. Summary interval") > startsBefore; }));

    // A new device definition, written, and logging started again.
    const int startsBeforeAdd = CountOf(box_.ReadLog(), "StartLogging. Summary interval");
    const std::string add =
        Post("add", Request("106", "AddDeviceForLogger", Definition("devices/tarn_meter_tm3t_tcp.xml")));
    EXPECT_EQ("SUCCESS", XPathText(add, "/commandResponse/status")) << ReadTextFile(add);
    const std::string written = box_.DeviceXmlDirectory() + "/tarn_meter_tm3t_tcp.xml";
    EXPECT_EQ(0, ProcessRunner::Run(kXmllint, {"--noout", written}));
    EXPECT_NE("", XPathText(written, "/*[local-name()='Devices']/@FileName"));
    EXPECT_TRUE(WaitFor([&] { return CountOf(box_.ReadLog(), "StartLogging. Summary interval") > startsBeforeAdd; }))
        << box_.ReadLog();

    // The main log to the SFTP stand-in.
    const std::string script = box_.Path("/usr/local/etc/tarnscript/sftp_operation.sh");
    const std::string upload = Post("upload", Request("107", "UploadNormalLog", Param("1", "/logs/LG00012345.log")));
    EXPECT_EQ("SUCCESS", XPathText(upload, "/commandResponse/status")) << ReadTextFile(upload);
    EXPECT_EQ("Logger.log", XPathText(upload, "/commandResponse/responseData/*[@x='1']"));
    EXPECT_EQ((std::vector<std::string>{"sftp.example.invalid", "plant", "secret", "put", box_.LogPath(),
                                        "/logs/LG00012345.log"}),
              RecordedArgs(script));
    // A path outside the box's folders runs no script.
    ::unlink((script + ".args").c_str());
    const std::string refused =
        Post("refused", Request("108", "UploadFile", Param("1", "/etc/passwd") + Param("2", "/x")));
    EXPECT_EQ("400", XPathText(refused, "/commandResponse/detail/code")) << ReadTextFile(refused);
    EXPECT_FALSE(FileExists(script + ".args"));

    // The maintenance page puts the default settings in force.
    const std::string reset = box_.Path("/reset.reply.xml");
    Curl({url_ + "/ResetLogger"}, reset);
    EXPECT_EQ(0, ProcessRunner::Run(kXmllint, {"--noout", reset})) << ReadTextFile(reset);
    EXPECT_EQ("SUCCESS", XPathText(reset, "/commandResponse/status")) << ReadTextFile(reset);
    EXPECT_EQ("Default plant", XPathText(box_.SystemSettingPath(), "/logger/@planeName"));
    const std::string config = Post("config", Request("109", "SendConfig"));
    EXPECT_EQ("Default plant", XPathText(config, "/commandResponse/responseData/logger/@planeName"))
        << ReadTextFile(config);

    ASSERT_TRUE(logger_.Signal(SIGTERM));
    int exitCode = -1;
    ASSERT_TRUE(logger_.WaitForExit(&exitCode)) << logger_.ConsoleOutput();
    EXPECT_EQ(0, exitCode) << logger_.ConsoleOutput();
}

// At Debug level "SendDeviceCommand Parameter error. [1] [AAAA...]" was
// written whole, 1,000,075 bytes, a roll file of its own; so was the
// parameter line of "RestoreConfigForLogger".
TEST_F(CommandsEndToEnd, MegabyteParametersLeaveNoLogLineLongerThanTheBound)
{
    Curl({url_ + "/ChangeLogLevel0"}, box_.Path("/level.txt"));
    // Two of them fit in one request body (at most 2 MiB).
    const std::string mega(1000000, 'A');
    const std::vector<std::pair<std::string, std::string>> requests = {
        {"SendDeviceCommand", Param("1", "1") + Param("2", mega)},
        {"SendDeviceCommand", Param("1", mega) + Param("2", "00") + Param("3", mega)},
        {"RestoreConfigForLogger", Param("1", mega) + Param("2", mega) + Param("3", "x")},
        {"RestartPcs", Param("1", mega)},
        {"GetMeasurementData", Param("1", mega) + Param("2", mega)},
        {"SaveFile", Param("1", mega) + Param("2", mega)},
        {"UploadFile", Param("1", mega) + Param("2", mega)},
        {"UploadNormalLog", Param("1", mega)},
        {"SetDateForLogger", Param("1", mega)},
        {"SettingEditEndForLogger", Param("1", mega)},
        {mega, Param("1", mega)},
    };
    int n = 0;
    for (const auto& request : requests) {
        const std::string reply = Post("mega" + std::to_string(++n), Request("120", request.first, request.second));
        EXPECT_NE("", XPathText(reply, "/commandResponse/status")) << request.first.substr(0, 40);
    }
    Curl({url_ + "/FlushLog"}, box_.Path("/flush.txt"));
    size_t lines = 0;
    size_t cut = 0;
    for (const std::string& name : FileUtil::ListDirectory(box_.LogDirectory())) {
        std::istringstream in(ReadTextFile(box_.LogDirectory() + "/" + name));
        for (std::string line; std::getline(in, line);) {
            ++lines;
            cut += line.find(LogText::kCutMarker + "(") != std::string::npos ? 1 : 0;
            // The whole line: the time and level in front and the cut marker too.
            EXPECT_LE(line.size(), LogText::kMaxLineLength) << name << ": " << line.substr(0, 120);
        }
    }
    EXPECT_LT(0u, lines);
    EXPECT_LT(0u, cut);
    // The parameter lines are there, cut.
    const std::string log = box_.ReadLog();
    EXPECT_NE(std::string::npos, log.find("[DEBUG] SendDeviceCommand Parameter error. [1] [AAAA"));
    EXPECT_NE(std::string::npos, log.find("[DEBUG] RestoreConfigRequestCommand PlantId[AAAA"));
}

// Nine DeviceChangeForLogger waiting behind a cloud that took the request
// and did not answer: "Restart" was refused ("Too many commands waiting.")
// and did not reboot, and so was "/ResetLogger".
TEST_F(CommandsEndToEnd, CommandsWaitingOnTheCloudRefuseNeitherTheRebootNorTheReset)
{
    // Each change holds the command lock for 20 s (within the logger's wait
    // for the cloud) until the test is done; those after it are answered at
    // once then. How the changes end is not this test's matter.
    FakeCloud::Rule silent;
    silent.action = FakeCloud::Rule::Action::Delay;
    silent.delayMs = 20000;
    cloud_->SetRule("RelocateDevice", silent);
    const std::string change = Request("110", "DeviceChangeForLogger", Param("1", "0101"));
    std::vector<std::thread> waiting;
    struct Release
    {
        FakeCloud& cloud;
        std::vector<std::thread>& threads;
        ~Release()
        {
            cloud.ClearRules();
            for (std::thread& thread : threads)
                thread.join();
        }
    } release{*cloud_, waiting};
    std::atomic<int> refused{0};
    const auto send = [&](int i) {
        const std::string out = box_.Path("/change" + std::to_string(i) + ".reply.xml");
        CurlPost(url_, change, box_.Path("/change" + std::to_string(i) + ".xml"), out);
        if (XPathText(out, "/commandResponse/detail/code") == "401")
            ++refused;
    };
    waiting.emplace_back([&] { send(0); });
    ASSERT_TRUE(WaitFor([&] { return !CloudRecords("RelocateDevice").empty(); }));
    // Eight wait for the command lock; the bound is full once one more is
    // refused.
    constexpr int kWaiters = 8;
    for (int i = 1; i <= kWaiters + 1; ++i)
        waiting.emplace_back([&, i] { send(i); });
    ASSERT_TRUE(WaitFor([&] { return refused.load() == 1; }));

    const std::string reset = box_.Path("/reset.reply.xml");
    Curl({url_ + "/ResetLogger"}, reset);
    EXPECT_EQ("SUCCESS", XPathText(reset, "/commandResponse/status")) << ReadTextFile(reset);
    EXPECT_EQ("Default plant", XPathText(box_.SystemSettingPath(), "/logger/@planeName"));
    const std::string marker = box_.Path("/var/tmp/reboot_requested");
    EXPECT_FALSE(FileExists(marker));
    const std::string restart = Post("restart", Request("111", "Restart"));
    EXPECT_EQ("SUCCESS", XPathText(restart, "/commandResponse/status")) << ReadTextFile(restart);
    EXPECT_TRUE(FileExists(marker));
}

// A network reset whose box tool took 45 s, then sixteen LoggingStopForLogger:
// each held one of the server's workers until the reset ended, so /GetLog
// went unanswered and a "Restart" neither answered nor rebooted; so did
// requests waiting behind a settings reset held by a silent cloud.
class WaitingLifecycleRequests : public CommandsEndToEnd
{
protected:
    using Clock = std::chrono::steady_clock;

    // The text of the answer, "" when there was none within the bound; the
    // time it took.
    std::string Ask(const std::string& method, const std::string& path, const std::string& body, long& ms)
    {
        const Clock::time_point asked = Clock::now();
        std::string text;
        try {
            Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(std::stoi(port_)));
            session.setTimeout(Poco::Timespan(60, 0));
            Poco::Net::HTTPRequest request(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
            if (method == Poco::Net::HTTPRequest::HTTP_POST) {
                request.setContentType("text/xml");
                request.setContentLength(static_cast<std::streamsize>(body.size()));
            }
            session.sendRequest(request) << body;
            Poco::Net::HTTPResponse response;
            Poco::StreamCopier::copyToString(session.receiveResponse(response), text);
        } catch (const Poco::Exception&) {
            text.clear();
        }
        ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
        return text;
    }

    static std::string StatusOf(const std::string& reply)
    {
        const XmlNodePtr root = XmlNode::ParseText(reply, nullptr, false);
        return root ? root->GetChildValue("status") : std::string();
    }

    // With the lifecycle lane held by `hold` until `release`: 16 equal and
    // 16 distinct lifecycle requests; the pages, the read-only commands and
    // "Restart" are answered meanwhile, and every waiting request in the end.
    void Run(const char* what, const std::function<void()>& hold, const std::function<bool()>& holding,
             const std::function<void()>& release)
    {
        std::mutex mutex;
        std::vector<std::string> statuses;
        std::vector<std::thread> threads;
        struct Joiner
        {
            std::vector<std::thread>& threads;
            std::function<void()> release;
            ~Joiner()
            {
                release();
                for (std::thread& thread : threads)
                    thread.join();
            }
        } joined{threads, release};
        // Each request that waits says so in a Debug line.
        Curl({url_ + "/ChangeLogLevel0"}, box_.Path("/level.txt"));
        threads.emplace_back(hold);
        ASSERT_TRUE(WaitFor(holding)) << box_.ReadLog();
        constexpr int kEach = 16;
        for (int i = 0; i < 2 * kEach; ++i) {
            // Sixteen equal stops; sixteen stops and starts each with a junk
            // parameter of its own.
            const std::string request =
                i < kEach ? Request(std::to_string(200 + i).c_str(), "LoggingStopForLogger")
                          : Request(std::to_string(200 + i).c_str(),
                                    i % 2 == 0 ? "LoggingStopForLogger" : "LoggingStartForLogger",
                                    Param("1", "junk" + std::to_string(i)));
            threads.emplace_back([this, request, &mutex, &statuses] {
                long ms = 0;
                const std::string status = StatusOf(Ask("POST", "/", request, ms));
                std::lock_guard<std::mutex> lock(mutex);
                statuses.push_back(status);
            });
        }
        // Each waiting one is in the log once it waits.
        const auto waiting = [this] {
            const std::string log = box_.ReadLog();
            return CountOf(log, "Waits for the lifecycle lane. command[") +
                   CountOf(log, "Waits for the lifecycle lane as a queued job. command[") +
                   CountOf(log, "Takes the result of the request waiting. command[");
        };
        ASSERT_TRUE(WaitFor([&] { return waiting() >= 2 * kEach; })) << box_.ReadLog();
        long slowestPage = 0;
        long slowestState = 0;
        for (int probe = 0; probe < 10; ++probe) {
            long ms = 0;
            EXPECT_EQ("SUCCESS\n", Ask("GET", "/GetLog", "", ms));
            slowestPage = std::max(slowestPage, ms);
            EXPECT_EQ("SUCCESS", StatusOf(Ask("POST", "/", Request("230", "GetLoggerStateForLogger"), ms)));
            slowestState = std::max(slowestState, ms);
        }
        EXPECT_TRUE(holding());
        long restartMs = 0;
        EXPECT_EQ("SUCCESS", StatusOf(Ask("POST", "/", Request("231", "Restart"), restartMs)));
        EXPECT_TRUE(FileExists(box_.Path("/var/tmp/reboot_requested")));
        const std::string log = box_.ReadLog();
        const int held = CountOf(log, "Waits for the lifecycle lane. command[");
        const int queued = CountOf(log, "Waits for the lifecycle lane as a queued job. command[");
        const int joining = CountOf(log, "Takes the result of the request waiting. command[");
        // The lane's bound of waiters that hold a worker.
        EXPECT_LE(held, 4);
        release();
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
        EXPECT_EQ(static_cast<size_t>(2 * kEach), statuses.size());
        for (const std::string& status : statuses)
            EXPECT_EQ("SUCCESS", status);
        std::printf("%s: 32 lifecycle requests waiting: %d held a worker, %d queued, %d took an equal one's result; "
                    "slowest GET /GetLog %ld ms, slowest GetLoggerStateForLogger %ld ms, Restart %ld ms\n",
                    what, held, queued, joining, slowestPage, slowestState, restartMs);
        RecordProperty("workers_held", std::to_string(held));
        RecordProperty("slowest_getlog_ms", std::to_string(slowestPage));
    }
};

TEST_F(WaitingLifecycleRequests, BehindASlowBoxToolHoldNoWorker)
{
    const std::string script = box_.Path("/usr/local/bmrscripts/initial_reset.sh");
    ASSERT_TRUE(WriteScript(script, "touch \"$0.running\"\ni=0\n"
                                    "while [ ! -f \"$0.release\" ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n"
                                    "exit 0\n"));
    std::string status;
    Run(
        "a slow box tool",
        [&] {
            long ms = 0;
            status = StatusOf(Ask("POST", "/", Request("199", "NetworkReset"), ms));
        },
        [&] { return FileExists(script + ".running") && !FileExists(script + ".release"); },
        [&] { WriteTextFile(script + ".release", ""); });
    EXPECT_EQ("SUCCESS", status);
}

TEST_F(WaitingLifecycleRequests, BehindASilentCloudHoldNoWorker)
{
    // The settings reset sends the defaults to the cloud, which answers
    // only after a while; four more resets wait behind it.
    FakeCloud::Rule silent;
    silent.action = FakeCloud::Rule::Action::Delay;
    silent.delayMs = 8000;
    cloud_->SetRule("ReceiveConfig", silent);
    std::vector<std::string> resets(5);
    Run(
        "a silent cloud",
        [&] {
            std::vector<std::thread> pages;
            for (std::string& reset : resets) {
                pages.emplace_back([&] {
                    long ms = 0;
                    reset = Ask("GET", "/ResetLogger", "", ms);
                });
            }
            for (std::thread& page : pages)
                page.join();
        },
        [&] { return !CloudRecords("ReceiveConfig").empty(); }, [&] { cloud_->ClearRules(); });
    for (const std::string& reset : resets)
        EXPECT_NE("", reset);
}

} // namespace
} // namespace test
} // namespace tarn
