/*
 * Runs the built logger as a process of its own and questions it as a user would, through curl and
 * a headless Chromium. The fixture prepares a box and a port, starts the logger and waits for a
 * log line before a test sends its first request. Command replies are stored as files, because
 * xmllint reads them from there, while pages are searched as text. Both tests end by stopping the
 * logger, so the exit code and the order of the shutdown log lines are checked along with the
 * answers.
 */
#include "app/process/logger_process.h"
#include "http/http_test_support.h"
#include "support/test_support.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

const std::string kSettingsFixture = "config/SystemSetting.xml";
const std::string kTimeout = "/usr/bin/timeout";

// The first of the two paths that exists wins. An empty result means neither does, and the browser
// test then skips itself.
std::string ChromiumPath()
{
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (FileExists(path))
            return path;
    }
    return std::string();
}

// The folder of the build tree where the screenshots stay.
std::string ShotDirectory()
{
    // An unset and an empty variable are treated alike: the folder becomes "./http-end-to-end"
    // under the current directory.
    const char* dir = std::getenv("TARN_BINARY_DIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : ".") + "/http-end-to-end";
}

// The built logger under a box root of its own, on a free port, with the
// plant settings of the fixture; stopped by SIGTERM at the end.
class RunningLogger : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings and the port have to be in place before Start, since the process gets both
        // from outside. A fatal failure in SetUp keeps the test body from running, so the tests
        // can rely on url_.
        ASSERT_TRUE(box_.UseSystemSetting(kSettingsFixture));
        port_ = FreePort();
        logger_.SetEnvironment("TARN_HTTP_PORT", port_);
        ASSERT_TRUE(logger_.Start());
        ASSERT_TRUE(logger_.WaitForLog("StartLogging. Summary interval")) << logger_.ConsoleOutput();
        url_ = "http://127.0.0.1:" + port_;
    }

    // An ASSERT here leaves only this function, not the test that called it, so the callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE.
    void StopLogger()
    {
        ASSERT_TRUE(logger_.Signal(SIGTERM));
        // Starts at -1 so that an exit code never filled in cannot pass for a clean exit with 0.
        int exitCode = -1;
        ASSERT_TRUE(logger_.WaitForExit(&exitCode)) << logger_.ConsoleOutput();
        EXPECT_EQ(0, exitCode) << logger_.ConsoleOutput();
        std::string missing;
        EXPECT_TRUE(InOrder(box_.ReadLog(), {"LoggerManager StartServer", "LoggerManager KillServer", "LoggerManager Kill"},
                            &missing))
            << missing;
    }

    // curl with a bound; the body written to a file of the box.
    std::string Curl(const std::vector<std::string>& args, const std::string& outFile)
    {
        // The leading "30" is the limit in seconds for the timeout tool, which runs the rest. It
        // is longer than curl's own 20, so curl normally gives up first and can print its error,
        // which -S keeps despite -s.
        std::vector<std::string> all = {"30", "/usr/bin/curl", "-s", "-S", "--max-time", "20", "-o", outFile};
        all.insert(all.end(), args.begin(), args.end());
        // Without -f curl exits with 0 for an HTTP error status too, so this checks that the
        // transfer worked, not that the status was 200. ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_EQ(0, ProcessRunner::Run(kTimeout, all)) << "curl " << args.back();
        return ReadTextFile(outFile);
    }

    // Returns the path of the reply, not its text. The name keeps the files of one test apart:
    // "state" gives state.request.xml and state.reply.xml.
    std::string PostFile(const std::string& name, const std::string& request)
    {
        const std::string in = box_.Path("/" + name + ".request.xml");
        const std::string out = box_.Path("/" + name + ".reply.xml");
        EXPECT_TRUE(WriteTextFile(in, request));
        // --data-binary makes this a POST and sends the file byte for byte, where plain -d would
        // drop line breaks. The header replaces curl's default form type.
        Curl({"-H", "Content-Type: text/xml", "--data-binary", "@" + in, url_ + "/"}, out);
        return out;
    }

    // Must stay declared before logger_, which is constructed from it and is destroyed first.
    LoggerBox box_;
    LoggerProcess logger_{box_};
    std::string port_;
    std::string url_;
};

TEST_F(RunningLogger, AnswersCommandsAndPagesToCurl)
{
    const std::string state = PostFile("state", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><commandRequest id=\"41\">"
                                                "<command>GetLoggerStateForLogger</command></commandRequest>");
    EXPECT_EQ("SUCCESS", XPathText(state, "/commandResponse/status")) << ReadTextFile(state);
    EXPECT_EQ("41", XPathText(state, "/commandResponse/@id"));
    // The fixture's logger has its identities and cooperates with the cloud.
    EXPECT_EQ("4", XPathText(state, "/commandResponse/responseData/*[@x='1']")) << ReadTextFile(state);

    const std::string edit = PostFile("edit", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><commandRequest id=\"42\">"
                                              "<command>GetEditStateForLogger</command></commandRequest>");
    EXPECT_EQ("SUCCESS", XPathText(edit, "/commandResponse/status")) << ReadTextFile(edit);
    EXPECT_EQ("42", XPathText(edit, "/commandResponse/@id"));
    EXPECT_EQ("0", XPathText(edit, "/commandResponse/responseData/*[@x='1']")) << ReadTextFile(edit);

    // Text that is not XML still gets a well-formed reply: FAILURE with code 400 and, as no id
    // could be read, the id 0.
    const std::string broken = PostFile("broken", "no xml here");
    EXPECT_EQ("FAILURE", XPathText(broken, "/commandResponse/status")) << ReadTextFile(broken);
    EXPECT_EQ("0", XPathText(broken, "/commandResponse/@id"));
    EXPECT_EQ("400", XPathText(broken, "/commandResponse/detail/code"));

    // Each part may stand anywhere in its page. The settings entry also checks that the password
    // is shown only as asterisks.
    const struct {
        const char* path;
        const char* part;
    } pages[] = {
        {"/GetLog", "SUCCESS\n"},
        {"/Nothing", "Unknown Request\n"},
        {"/FlushLog", "Log flush success.\n"},
        {"/GetLoggerSettings", "<tr><td>SFTPPass</td><td>********</td></tr>"},
        {"/ShowReceiveValue", "<tr><th>Device name</th><th>Item name</th><th>Branch number</th><th>Time</th>"
                              "<th>Value</th></tr>"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.path);
        // All pages go to the same file, which is read back before the next request replaces it.
        const std::string body = Curl({url_ + page.path}, box_.Path("/page.html"));
        EXPECT_NE(std::string::npos, body.find(page.part)) << body;
    }
    ASSERT_NO_FATAL_FAILURE(StopLogger());
}

TEST_F(RunningLogger, PagesShowTheirTablesInABrowser)
{
    const std::string chromium = ChromiumPath();
    if (chromium.empty()) {
        // The logger is stopped before the skip, which leaves the test at once, so a machine
        // without a browser still checks the shutdown.
        StopLogger();
        GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    }
    const std::string shots = ShotDirectory();
    // With -p an existing folder is no error, so repeated runs pass.
    ASSERT_EQ(0, ProcessRunner::Run("/bin/mkdir", {"-p", shots}));
    const struct {
        const char* path;
        const char* shot;
        std::vector<std::string> rows;
    } pages[] = {
        {"/GetLoggerSettings", "logger_settings.png",
         {"<title>LoggerSetting</title>", "<tr><td>LogLevel</td><td>1</td></tr>",
          "<tr><td>SFTPPass</td><td>********</td></tr>"}},
        {"/ShowReceiveValue", "measurement_values.png",
         // The channel controllers do not list their devices in the
         // catalogue yet: the heading row only.
         {"<h1>Measurement Value</h1>", "<tr><th>Device name</th><th>Item name</th><th>Branch number</th>"
                                        "<th>Time</th><th>Value</th></tr>"}},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.path);
        const std::vector<std::string> common = {
            "60",           chromium,
            "--headless",   "--no-sandbox",
            "--disable-gpu", "--disable-quic",
            "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync",
            "--disable-dev-shm-usage",
        };
        // A picture of an earlier run must not pass for this one.
        const std::string picture = shots + "/" + page.shot;
        ::unlink(picture.c_str());
        // One browser run gives both the page's document and its picture.
        TempDir profile;
        // The common part begins with the 60 second limit and the program, in the order the
        // timeout tool expects, so options may only be added behind it.
        std::vector<std::string> browse = common;
        // A new profile for each page keeps the state of one browser run out of the next.
        browse.push_back("--user-data-dir=" + profile.Path());
        browse.push_back("--window-size=1024,1400");
        browse.push_back("--screenshot=" + picture);
        // Prints the document as the browser holds it after loading, which is how it reaches dom
        // through standard output.
        browse.push_back("--dump-dom");
        browse.push_back(url_ + page.path);
        std::string dom;
        EXPECT_EQ(0, ProcessRunner::Run(kTimeout, browse, dom));
        // The rows are compared with the markup Chromium writes out again, not with the bytes the
        // server sent.
        for (const std::string& row : page.rows)
            EXPECT_NE(std::string::npos, dom.find(row)) << row << "\n" << dom;
        EXPECT_TRUE(FileExists(picture));
    }
    ASSERT_NO_FATAL_FAILURE(StopLogger());
}

} // namespace
} // namespace test
} // namespace tarn
