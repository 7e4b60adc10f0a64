/*
 * Starts the real daemon program as a child process and tests it from outside through its socket,
 * files, signals, messages and exit status. A test waits for a text on standard error before it
 * goes on, because only then is the socket known to be served. The exit status is collected before
 * files are checked, so the program has finished its clean-up by then.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/rs485d/rs485d_test_support.h"
#include "support/test_support.h"

// Handed to posix_spawn so that the child gets the environment of the test.
extern char** environ;

namespace tarn {
namespace test {
namespace {

// The tarn-rs485d program, its standard error read through a pipe.
class Program
{
public:
    // Only standard error is redirected; the child keeps the other streams of the test. If the
    // pipe or the start fails, pid_ stays -1 and the other methods report failure.
    explicit Program(const std::vector<std::string>& arguments)
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<std::string> words = {TARN_RS485D_PROGRAM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of words, which must not be changed until the program
        // has been started.
        for (auto& word : words) {
            argv.push_back(&word[0]);
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its writing end. While it stayed open, read would not report
        // the end of the stream after the child has exited.
        close(pipeFds[1]);
        err_ = pipeFds[0];
    }
    // Kills a program that a failed test left running, then collects it so that no zombie remains.
    // After a successful Wait pid_ is -1, so a number reused by another process is not hit.
    ~Program()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (err_ >= 0) {
            close(err_);
        }
    }

    // Reads standard error until the text shows up or the program closes it.
    bool WaitForOutput(const std::string& text)
    {
        char buffer[256];
        // The whole output so far is searched, so a text split over two reads is found, and one
        // that has already arrived returns at once.
        while (output_.find(text) == std::string::npos) {
            pollfd p = {err_, POLLIN, 0};
            // The limit applies to each wait for more data, not to the call as a whole.
            if (poll(&p, 1, kClientWaitMs) <= 0) {
                return false;
            }
            const ssize_t r = read(err_, buffer, sizeof buffer);
            if (r <= 0) {
                return false;
            }
            output_.append(buffer, static_cast<size_t>(r));
        }
        return true;
    }
    // The exit status, or -1 when it did not exit normally.
    int Wait()
    {
        int status = 0;
        // This blocks without a limit, so the program must be ending on its own or have been sent
        // a signal.
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) {
            return -1;
        }
        pid_ = -1;
        // A program killed by a signal has no exit status and yields -1, which keeps it apart from
        // a clean stop with 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool Signal(int number) { return pid_ > 0 && kill(pid_, number) == 0; }
    const std::string& Output() const { return output_; }

private:
    pid_t pid_ = -1;
    int err_ = -1;
    std::string output_;
};

bool Exists(const std::string& path)
{
    // Uses lstat so that the entry itself counts, even a symbolic link whose target is gone.
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

Bytes PcsBlock()
{
    Bytes block = MakeBlock(rs485d::kSerialKind, 1, 3);
    PutFrame(block, 1, WithCrc(HexBytes("01 03 00 64 00 02")));
    return block;
}

TEST(Rs485dProgramTest, ServesRecordsFollowsTheControlFileAndStopsOnSigterm)
{
    TempDir dir;
    const std::string path = dir / "com.sock";
    const std::string record = dir / "record.txt";
    const std::string control = dir / "faults.xml";
    Program program({"--socket", path, "--plant", FixturePath("rs485d/plant.xml"), "--record", record, "--control",
                     control});
    ASSERT_TRUE(program.WaitForOutput("serving")) << program.Output();

    const ClientResult normal = ExchangeBlock(path, PcsBlock());
    EXPECT_EQ(HexText(SlotOf(normal.reply, 1).frame), HexText(WithCrc(HexBytes("01 03 04 0d ac 04 d2"))));
    // The control file did not exist at the start. Each rewrite takes effect on the next exchange
    // without a restart.
    ASSERT_TRUE(WriteTextFile(control, "<Faults><DeviceFault channel='1' address='1' kind='silence'/></Faults>"));
    EXPECT_EQ(SlotOf(ExchangeBlock(path, PcsBlock()).reply, 1).status, rs485d::kLineTimeout);
    ASSERT_TRUE(WriteTextFile(control, "<Faults><ExchangeFault kind='close-at-once'/></Faults>"));
    EXPECT_TRUE(ExchangeBlock(path, PcsBlock()).reply.empty());
    // An empty file lifts the faults. The reply is whole again with 9 bytes: address, function,
    // byte count, four data bytes and the CRC.
    ASSERT_TRUE(WriteTextFile(control, ""));
    EXPECT_EQ(SlotOf(ExchangeBlock(path, PcsBlock()).reply, 1).length, 9);

    ASSERT_TRUE(program.Signal(SIGTERM));
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_FALSE(Exists(path));
    const std::string lines = ReadTextFile(record);
    size_t count = 0;
    for (char c : lines) {
        count += c == '\n' ? 1 : 0;
    }
    // Four exchanges make four lines; the one that was closed at once is recorded as well.
    EXPECT_EQ(count, 4u) << lines;
    EXPECT_NE(lines.find("exchange=1 complete=1 length=4285 channel=1 kind=1 header=1/3 status=0"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("faults=silence@1"), std::string::npos) << lines;
    EXPECT_NE(lines.find("faults=close-at-once"), std::string::npos) << lines;
}

TEST(Rs485dProgramTest, ReplacesAStaleSocketAndStopsOnSigint)
{
    TempDir dir;
    const std::string path = dir / "com.sock";
    ASSERT_TRUE(MakeStaleSocket(path));
    Program program({"--socket", path, "--plant", FixturePath("rs485d/plant.xml")});
    ASSERT_TRUE(program.WaitForOutput("serving")) << program.Output();
    EXPECT_EQ(ExchangeBlock(path, PcsBlock()).reply.size(), rs485d::kReplyLength);
    ASSERT_TRUE(program.Signal(SIGINT));
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_FALSE(Exists(path));
}

TEST(Rs485dProgramTest, RefusesBadStarts)
{
    TempDir dir;
    const std::string plain = dir / "plain";
    ASSERT_TRUE(WriteTextFile(plain, "keep"));
    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        // Bad arguments or an unusable plant end with 2, a socket path that cannot be used with 1.
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"bad plant file", {"--socket", dir / "a.sock", "--plant", FixturePath("rs485d/bad/duplicate_address.xml")}, 2,
         "given twice"},
        {"missing plant file", {"--socket", dir / "a.sock", "--plant", dir / "none.xml"}, 2, "cannot read"},
        {"no plant", {"--socket", dir / "a.sock"}, 2, "usage"},
        {"unknown option", {"--socket", dir / "a.sock", "--plant", FixturePath("rs485d/plant.xml"), "--fast", "1"}, 2,
         "usage"},
        {"a file in the way", {"--socket", plain, "--plant", FixturePath("rs485d/plant.xml")}, 1, "is no socket"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Program program(cases[i].arguments);
        // The result is ignored: if no line came, the checks of status and message below fail and
        // show what there was.
        program.WaitForOutput("\n");
        EXPECT_EQ(program.Wait(), cases[i].status) << i << " " << cases[i].what;
        EXPECT_NE(program.Output().find(cases[i].message), std::string::npos) << i << " " << program.Output();
    }
    // The refused starts must leave no trace: the plain file keeps its text, and no socket was
    // made by the rows that named one.
    EXPECT_EQ(ReadTextFile(plain), "keep");
    EXPECT_FALSE(Exists(dir / "a.sock"));
}

} // namespace
} // namespace test
} // namespace tarn
