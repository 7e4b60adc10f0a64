#include "cloud/cloud_test_support.h"
#include "fake_cloud/fake_cloud.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <Poco/File.h>
#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

#include <signal.h>

#include <string>
#include <vector>

namespace tarn {
namespace {

std::string FakeCloudBinary()
{
    // TARN_FAKE_CLOUD_BINARY has to be defined when this file is compiled, as the path of the
    // program to launch.
    return TARN_FAKE_CLOUD_BINARY;
}

// curl as the client: POSTs the text and gives what came back (with the
// HTTP status appended after a blank line).
std::string Post(const std::string& url, const std::string& body)
{
    Poco::Pipe out;
    // The -m limit ends curl after ten seconds, so a server that drops the request cannot hang the
    // test. The -w text puts a newline and the status behind the body, so a caller splits at the
    // last newline: "<a/>\n200" gives the body "<a/>" and the status "200".
    const std::vector<std::string> arguments = {"-s", "-m", "10", "-X", "POST", "-H", "Content-Type: text/xml",
                                                "--data-binary", body, "-w", "\n%{http_code}", url};
    Poco::ProcessHandle curl = Poco::Process::launch("curl", arguments, nullptr, &out, nullptr);
    Poco::PipeInputStream in(out);
    std::string text;
    // Read to the end before waiting: a reply larger than the pipe's buffer would block curl in
    // its write while the test blocked in wait.
    Poco::StreamCopier::copyToString(in, text);
    curl.wait();
    return text;
}

// The parts are joined without escaping, so data must be well-formed XML or empty. The record
// files are compared with this very text, byte for byte.
std::string Request(const std::string& id, const std::string& command, const std::string& data = std::string())
{
    return "<commandRequest id=\"" + id + "\"><command>" + command + "</command><requestData>" + data +
           "</requestData></commandRequest>";
}

TEST(FakeCloudTest, LoadsRules)
{
    test::TempDir dir;
    ASSERT_TRUE(test::WriteTextFile(dir / "replies/odd.xml", "<commandResponse/>"));
    // The comment, the empty line and the blanks around the last but one rule must not count,
    // which leaves five rules. The reply path is relative, and the file lies beside the rules
    // file, not in the working directory.
    ASSERT_TRUE(test::WriteTextFile(dir / "rules", "# one rule a line\n\nReceiveLog FAILURE\nReceiveError http500\n"
                                                   "ReceiveConfig drop\n  * delay 250  \nReplaceConfig reply replies/odd.xml\n"));
    FakeCloud::Rules rules;
    std::string error;
    ASSERT_TRUE(FakeCloud::LoadRules(dir / "rules", rules, &error)) << error;
    ASSERT_EQ(5u, rules.size());
    EXPECT_EQ(FakeCloud::Rule::Action::Failure, rules["ReceiveLog"].action);
    EXPECT_EQ(FakeCloud::Rule::Action::Http500, rules["ReceiveError"].action);
    EXPECT_EQ(FakeCloud::Rule::Action::Drop, rules["ReceiveConfig"].action);
    EXPECT_EQ(FakeCloud::Rule::Action::Delay, rules["*"].action);
    EXPECT_EQ(250, rules["*"].delayMs);
    // The rule holds the content of the reply file, so the file is read while the rules load.
    EXPECT_EQ("<commandResponse/>", rules["ReplaceConfig"].reply);

    // In order: no action, an unknown action, a delay without a number, a negative one, one that
    // is no number, a reply without a file, a reply file that does not exist, and a word too many.
    const std::vector<std::string> broken = {"ReceiveLog", "ReceiveLog explode", "ReceiveLog delay", "ReceiveLog delay -1",
                                             "ReceiveLog delay soon", "ReceiveLog reply", "ReceiveLog reply missing.xml",
                                             "ReceiveLog FAILURE extra"};
    for (std::size_t i = 0; i < broken.size(); ++i) {
        // A good rule stands first, so a loader that is content with one valid line would be
        // caught.
        ASSERT_TRUE(test::WriteTextFile(dir / "broken", "ReceiveError drop\n" + broken[i] + "\n"));
        FakeCloud::Rules ignored;
        std::string message;
        EXPECT_FALSE(FakeCloud::LoadRules(dir / "broken", ignored, &message)) << "row " << i << " [" << broken[i] << "]";
        EXPECT_FALSE(message.empty()) << "row " << i;
    }
    EXPECT_FALSE(FakeCloud::LoadRules(dir / "none", rules, &error));
}

TEST(FakeCloudTest, RecordsAndAnswersEachRequest)
{
    test::TempDir dir;
    FakeCloud::Options options;
    options.recordDir = dir / "record";
    FakeCloud cloud(options);
    ASSERT_TRUE(cloud.Start());
    // A find result of 0 means the URL starts with this text; the port behind it is left open.
    EXPECT_EQ(0u, cloud.GetUrl().find("http://127.0.0.1:"));

    // The id of the request must come back in the reply, since the sender matches on nothing else
    // here. An empty TreeDifference means the two trees agree.
    const std::string first = Post(cloud.GetUrl(), Request("7", "ReceiveLog"));
    EXPECT_EQ("", test::TreeDifference(R"(<commandResponse id="7"><status>SUCCESS</status></commandResponse>)",
                                       first.substr(0, first.rfind('\n'))));
    EXPECT_EQ("200", first.substr(first.rfind('\n') + 1));
    const std::string logger = R"(<logger loggerId="LG1"><general><serverUrl>x</serverUrl></general></logger>)";
    // With ReceiveConfig the reply carries the request's own data back inside responseData.
    const std::string echoed = Post(cloud.GetUrl(), Request("8", "ReceiveConfig", logger));
    EXPECT_EQ("", test::TreeDifference(R"(<commandResponse id="8"><status>SUCCESS</status><responseData>)" + logger +
                                           "</responseData></commandResponse>",
                                       echoed.substr(0, echoed.rfind('\n'))));
    // A body that is not XML is still answered, recorded and numbered. Having neither command nor
    // id, it appears as "unknown" in the file name and as "-" in the index.
    const std::string broken = Post(cloud.GetUrl(), "not a request");
    EXPECT_NE(std::string::npos, broken.find("<status>FAILURE</status>")) << broken;

    EXPECT_EQ(Request("7", "ReceiveLog"), test::ReadTextFile(dir / "record/0001-ReceiveLog.xml"));
    EXPECT_EQ(Request("8", "ReceiveConfig", logger), test::ReadTextFile(dir / "record/0002-ReceiveConfig.xml"));
    EXPECT_EQ("not a request", test::ReadTextFile(dir / "record/0003-unknown.xml"));
    // An index line holds the request number, the command, the id and what the server did with it.
    EXPECT_EQ("0001 ReceiveLog 7 answer\n0002 ReceiveConfig 8 answer\n0003 unknown - answer\n",
              test::ReadTextFile(dir / "record/index"));
    EXPECT_EQ(3u, cloud.GetRequests().size());
}

TEST(FakeCloudTest, RefusesBrokenStartFiles)
{
    test::TempDir dir;
    ASSERT_TRUE(test::WriteTextFile(dir / "rules", "ReceiveLog nonsense\n"));
    ASSERT_TRUE(test::WriteTextFile(dir / "settings.xml", "<logger"));
    // The third field names the rules file and the fourth the settings file. The rows fail on an
    // unknown action, on XML that breaks off, and on a file that does not exist.
    const std::vector<FakeCloud::Options> cases = {
        {0, "", dir / "rules", ""},
        {0, "", "", dir / "settings.xml"},
        {0, "", "", dir / "missing.xml"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        FakeCloud cloud(cases[i]);
        std::string error;
        EXPECT_FALSE(cloud.Start(&error)) << "row " << i;
        EXPECT_FALSE(error.empty()) << "row " << i;
    }
}

// The tool as its own process: prints its port, answers, records, and ends
// with status 0 on SIGTERM.
TEST(FakeCloudTest, RunsAsAProcessUntilSigterm)
{
    test::TempDir dir;
    ASSERT_TRUE(test::WriteTextFile(dir / "rules", "ReceiveError FAILURE\n"));
    ASSERT_TRUE(test::WriteTextFile(dir / "settings.xml", R"(<logger loggerId="LG5"><general/></logger>)"));
    Poco::Pipe out;
    // Port 0 lets the system pick a free port, so parallel runs do not collide.
    Poco::ProcessHandle process = Poco::Process::launch(
        FakeCloudBinary(),
        {"--port", "0", "--record", dir / "record", "--rules", dir / "rules", "--settings", dir / "settings.xml"}, nullptr,
        &out, nullptr);
    Poco::PipeInputStream in(out);
    std::string port;
    // Blocks until the program prints its port. The requests below follow at once, so the program
    // must already be listening when it prints the line.
    std::getline(in, port);
    ASSERT_FALSE(port.empty());
    const std::string url = "http://127.0.0.1:" + port + "/";

    EXPECT_NE(std::string::npos, Post(url, Request("1", "ReceiveError")).find("<status>FAILURE</status>"));
    // ReplaceConfig has no rule, so it gets the normal answer, which carries the logger from the
    // settings file. ReceiveError has one, and the index calls it "failure" instead of "answer".
    const std::string replaced = Post(url, Request("2", "ReplaceConfig"));
    EXPECT_NE(std::string::npos, replaced.find(R"(<logger loggerId="LG5">)")) << replaced;
    EXPECT_TRUE(Poco::File(dir / "record/0002-ReplaceConfig.xml").exists());
    EXPECT_EQ("0001 ReceiveError 1 failure\n0002 ReplaceConfig 2 answer\n", test::ReadTextFile(dir / "record/index"));

    ASSERT_EQ(0, ::kill(process.id(), SIGTERM));
    // The kill above only shows that the signal was delivered; the exit status shows that the
    // program ended in an orderly way.
    EXPECT_EQ(0, process.wait());
}

TEST(FakeCloudTest, ProcessRefusesBadArguments)
{
    // Both --port and --record are required and each needs a value. 70000 is refused because a
    // port ends at 65535.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--port", "0"},
        {"--record", "/tmp/x"},
        {"--port", "x", "--record", "/tmp/x"},
        {"--port", "70000", "--record", "/tmp/x"},
        {"--port", "0", "--record", "/tmp/x", "--other", "1"},
        {"--port", "0", "--record"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Poco::Pipe errors;
        Poco::ProcessHandle process = Poco::Process::launch(FakeCloudBinary(), cases[i], nullptr, nullptr, &errors);
        Poco::PipeInputStream in(errors);
        std::string said;
        // The read ends when the program closes its error output. One that accepted the arguments
        // and kept serving would hold the test here.
        Poco::StreamCopier::copyToString(in, said);
        EXPECT_EQ(2, process.wait()) << "row " << i << " [" << test::Joined(cases[i]) << "]";
        EXPECT_NE(std::string::npos, said.find("usage:")) << "row " << i;
    }
}

} // namespace
} // namespace tarn
