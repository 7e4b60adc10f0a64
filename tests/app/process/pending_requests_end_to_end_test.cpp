#include "app/process/demo_plant.h"
#include "app/process/logger_process.h"
#include "common/box_fixture.h"
#include "common/xml_node.h"
#include "http/http_test_support.h"

#include <Poco/Net/StreamSocket.h>

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn {
namespace test {
namespace {

// Lifecycle requests that wait behind a held lane on the running logger,
// with connections at the server's bound and clients that go away before
// their request's turn.

using std::chrono::milliseconds;

const std::string kStarted = "StartLogging. Summary interval";
const std::string kStopLine = "LoggerManager StopLogging";
const std::string kNotRun = "No client waits for it any more at its turn: not run.";
const std::string kResetScript = "/usr/local/bmrscripts/initial_reset.sh";
const std::string kDateScript = "/usr/local/bmrntp/set_date.sh";
const std::string kInterim = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr milliseconds kBound(60000);
// The open connections the logger holds at most.
constexpr int kMaxConnections = 256;

// What arrived after any "100 Continue".
std::string Final(const std::string& received)
{
    std::string text = received;
    while (text.compare(0, kInterim.size(), kInterim) == 0)
        text.erase(0, kInterim.size());
    return text;
}

int StatusOf(const std::string& answer)
{
    return answer.size() > 12 && answer.compare(0, 5, "HTTP/") == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// The body of a whole answer with a length, "" before it is whole.
bool Whole(const std::string& answer, std::string* body = nullptr)
{
    const size_t head = answer.find("\r\n\r\n");
    const size_t at = answer.find("Content-Length: ");
    if (head == std::string::npos || at == std::string::npos)
        return false;
    const size_t length = static_cast<size_t>(std::strtoul(answer.c_str() + at + 16, nullptr, 10));
    if (answer.size() < head + 4 + length)
        return false;
    if (body != nullptr)
        *body = answer.substr(head + 4, length);
    return true;
}

std::string ReplyStatus(const std::string& body)
{
    const XmlNodePtr reply = XmlNode::ParseText(body, nullptr, false);
    return reply ? reply->GetChildValue("status") : std::string();
}

// A connection whose bytes are read as they arrive, so that many are
// looked at one after another without waiting on each.
class Client
{
public:
    explicit Client(Poco::UInt16 port) : socket_(Poco::Net::SocketAddress("127.0.0.1", port)) {}

    bool Send(const std::string& bytes)
    {
        try {
            return socket_.sendBytes(bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
        } catch (const Poco::Exception&) {
            return false;
        }
    }
    void Close() { socket_.close(); }
    void CloseSending() { socket_.shutdownSend(); }

    // Reads until what arrived satisfies `done` or the server closed; false
    // when neither came within the bound.
    bool ReadUntil(const std::function<bool(const std::string&)>& done, milliseconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        char buffer[4096];
        while (!closed_ && !done(received_)) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                return false;
            const auto left = std::chrono::duration_cast<milliseconds>(end - now).count();
            pollfd event{socket_.impl()->sockfd(), POLLIN, 0};
            if (::poll(&event, 1, static_cast<int>(std::min<long long>(left, 50))) <= 0)
                continue;
            const ssize_t n = ::recv(socket_.impl()->sockfd(), buffer, sizeof(buffer), 0);
            if (n <= 0)
                closed_ = true;
            else
                received_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    // Reads until the final answer is whole or the server closed.
    bool ReadFinal(milliseconds bound)
    {
        return ReadUntil([](const std::string& text) { return Whole(Final(text)); }, bound);
    }
    // Reads what has arrived, without waiting.
    void ReadArrived()
    {
        char buffer[4096];
        while (!closed_) {
            pollfd event{socket_.impl()->sockfd(), POLLIN, 0};
            if (::poll(&event, 1, 0) <= 0)
                return;
            const ssize_t n = ::recv(socket_.impl()->sockfd(), buffer, sizeof(buffer), 0);
            if (n <= 0)
                closed_ = true;
            else
                received_.append(buffer, static_cast<size_t>(n));
        }
    }
    // True once the server closed within the bound.
    bool ReadUntilClosed(milliseconds bound)
    {
        return ReadUntil([](const std::string&) { return false; }, bound);
    }

    const std::string& Received() const { return received_; }
    bool Closed() const { return closed_; }
    // The body of the final answer, "" before it is whole.
    std::string Body() const
    {
        std::string body;
        Whole(Final(received_), &body);
        return body;
    }

private:
    Poco::Net::StreamSocket socket_;
    std::string received_;
    bool closed_ = false;
};

// A command POST whose head asks for "100 Continue": the body goes once the
// server has read the head.
std::string HeadOf(const std::string& body)
{
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nExpect: 100-continue\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n";
}

class PendingRequestsEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(box_.UseSystemSetting("config/SystemSetting.xml"));
        // Each waiting request says so in a Debug line; lines reach the file
        // at once.
        ASSERT_TRUE(box_.WriteLoggerSetting({{"LogLevel", "0"}, {"EnableLogBufferedIO", "0"}}));
        reset_ = box_.Path(kResetScript);
        // The network reset holds the lifecycle lane until the test lets it end.
        ASSERT_TRUE(WriteScript(reset_, "touch \"$0.running\"\ni=0\n"
                                        "while [ ! -f \"$0.release\" ] && [ $i -lt 1200 ]; do sleep 0.1; "
                                        "i=$((i+1)); done\nrm -f \"$0.running\"\nexit 0\n"));
        // The date script counts its calls.
        ASSERT_TRUE(WriteScript(box_.Path(kDateScript), "echo \"$1\" >> \"$0.calls\"\nexit 0\n"));
        const std::string port = FreePort();
        port_ = static_cast<Poco::UInt16>(std::stoi(port));
        logger_.SetEnvironment("TARN_HTTP_PORT", port);
        ASSERT_TRUE(logger_.Start());
        ASSERT_TRUE(logger_.WaitForLog(kStarted)) << logger_.ConsoleOutput();
    }

    void TearDown() override
    {
        if (holder_)
            Release();
        if (logger_.Pid() > 0) {
            logger_.Signal(SIGTERM);
            int exitCode = -1;
            EXPECT_TRUE(logger_.WaitForExit(&exitCode));
            EXPECT_EQ(0, exitCode) << logger_.ConsoleOutput();
        }
    }

    std::string Log() const { return box_.ReadLog(); }

    // The lifecycle requests that wait, by their Debug lines.
    int Waiting() const
    {
        const std::string log = Log();
        return CountOf(log, "Waits for the lifecycle lane. command[") +
               CountOf(log, "Waits for the lifecycle lane as a queued job. command[") +
               CountOf(log, "Takes the result of the request waiting. command[");
    }

    int DateCalls() const { return CountOf(ReadTextFile(box_.Path(kDateScript) + ".calls"), "\n"); }

    // A network reset holds the lifecycle lane.
    void Hold()
    {
        ::unlink((reset_ + ".release").c_str());
        holder_ = std::make_unique<Client>(port_);
        ASSERT_TRUE(holder_->Send(PostOf(Request("hold", "NetworkReset"))));
        ASSERT_TRUE(WaitFor([&] { return FileExists(reset_ + ".running"); })) << Log();
    }

    void Release()
    {
        ASSERT_TRUE(WriteTextFile(reset_ + ".release", ""));
        ASSERT_TRUE(holder_->ReadFinal(kBound));
        std::string body;
        EXPECT_TRUE(Whole(Final(holder_->Received()), &body)) << holder_->Received();
        EXPECT_EQ("SUCCESS", ReplyStatus(body));
        holder_.reset();
        ASSERT_TRUE(WaitFor([&] { return !FileExists(reset_ + ".running"); }));
    }

    LoggerBox box_;
    LoggerProcess logger_{box_};
    Poco::UInt16 port_ = 0;
    std::string reset_;
    std::unique_ptr<Client> holder_;
};

// At the bound of 256 connections the logger closed the connection of a
// request answered later, with no answer (no 503), while its command still
// ran; 253 idle kept-alive connections all stayed.
TEST_F(PendingRequestsEndToEnd, AtTheConnectionBoundAnIdleConnectionGoesBeforeAPendingRequest)
{
    ASSERT_NO_FATAL_FAILURE(Hold());
    const int stopsBefore = CountOf(Log(), kStopLine);
    Client waiting(port_);
    ASSERT_TRUE(waiting.Send(PostOf(Request("w", "LoggingStopForLogger"))));
    ASSERT_TRUE(WaitFor([&] { return Waiting() == 1; })) << Log();
    // An equal stop joins it and is answered later.
    Client pending(port_);
    ASSERT_TRUE(pending.Send(PostOf(Request("P", "LoggingStopForLogger"))));
    ASSERT_TRUE(WaitFor([&] { return Waiting() == 2; })) << Log();
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < kMaxConnections - 3; ++i) {
        idle.push_back(std::make_unique<Client>(port_));
        ASSERT_TRUE(idle.back()->Send(kGetLog)) << i;
        ASSERT_TRUE(idle.back()->ReadFinal(kBound)) << i;
    }
    Client newest(port_);
    ASSERT_TRUE(newest.Send(kGetLog));
    ASSERT_TRUE(newest.ReadFinal(kBound));
    EXPECT_EQ("SUCCESS\n", newest.Body());
    // The idle one that waited longest went, without a word more.
    EXPECT_TRUE(idle.front()->ReadUntilClosed(kBound));
    EXPECT_EQ("SUCCESS\n", idle.front()->Body());
    EXPECT_FALSE(pending.ReadUntilClosed(milliseconds(300)));
    EXPECT_EQ("", pending.Received());
    EXPECT_FALSE(idle.back()->ReadUntilClosed(milliseconds(300)));

    ASSERT_NO_FATAL_FAILURE(Release());
    for (Client* client : {&waiting, &pending}) {
        ASSERT_TRUE(client->ReadFinal(kBound));
        std::string body;
        ASSERT_TRUE(Whole(Final(client->Received()), &body)) << client->Received();
        EXPECT_EQ(200, StatusOf(Final(client->Received())));
        EXPECT_EQ("SUCCESS", ReplyStatus(body)) << body;
    }
    EXPECT_TRUE(Contains(Final(pending.Received()), "id=\"P\""));
    // One run for both.
    EXPECT_EQ(stopsBefore + 1, CountOf(Log(), kStopLine));
}

// 500 lifecycle requests answered later: 247 were closed at the bound
// without an answer, and their commands ran all the same.
TEST_F(PendingRequestsEndToEnd, FiveHundredPendingRequestsAreEachAnsweredAndOnlyThoseAnsweredSuccessRun)
{
    constexpr int kPending = 500;
    ASSERT_NO_FATAL_FAILURE(Hold());
    const int stopsBefore = CountOf(Log(), kStopLine);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kPending; ++i) {
        // Distinct requests: each one that is answered SUCCESS runs once.
        const std::string body =
            Request("q" + std::to_string(i), "LoggingStopForLogger", Param("1", "junk" + std::to_string(i)));
        clients.push_back(std::make_unique<Client>(port_));
        Client& client = *clients.back();
        ASSERT_TRUE(client.Send(HeadOf(body))) << i;
        // Once the head is read the connection is no longer idle: at the
        // bound it is answered.
        ASSERT_TRUE(client.ReadUntil([](const std::string& text) { return Contains(text, kInterim); }, kBound))
            << i;
        ASSERT_TRUE(Contains(client.Received(), kInterim)) << i << ": " << client.Received();
        ASSERT_TRUE(client.Send(body)) << i;
    }
    ASSERT_NO_FATAL_FAILURE(Release());
    int succeeded = 0;
    int unavailable = 0;
    for (int i = 0; i < kPending; ++i) {
        Client& client = *clients[static_cast<size_t>(i)];
        ASSERT_TRUE(client.ReadFinal(kBound)) << i;
        const std::string answer = Final(client.Received());
        std::string body;
        ASSERT_TRUE(Whole(answer, &body)) << i << ": " << client.Received();
        if (StatusOf(answer) == 503) {
            ++unavailable;
            continue;
        }
        EXPECT_EQ(200, StatusOf(answer)) << i;
        EXPECT_EQ("SUCCESS", ReplyStatus(body)) << i << ": " << body;
        ++succeeded;
    }
    EXPECT_EQ(kPending, succeeded + unavailable);
    EXPECT_GT(unavailable, 0);
    // Each answered SUCCESS ran once; none answered 503 ran.
    EXPECT_EQ(succeeded, CountOf(Log(), kStopLine) - stopsBefore);
    std::printf("%d lifecycle requests pending behind a held lane: %d answered SUCCESS and run, %d answered 503 and "
                "not run\n",
                kPending, succeeded, unavailable);
    RecordProperty("answered_503", std::to_string(unavailable));
}

// 500 connections opened at once behind a held lane, each posting a
// distinct LoggingStopForLogger: 173-220 were closed with no answer at all,
// their requests unread (those past the bound when no connection could go,
// and those just accepted, whose bytes the server had not read yet).
TEST_F(PendingRequestsEndToEnd, ABurstPastTheConnectionBoundIsEachAnsweredAndOnlyThoseAnsweredSuccessRun)
{
    constexpr int kBurst = 400;
    // All opened before any sends, or each sending as it opens.
    for (const bool openFirst : {true, false}) {
        SCOPED_TRACE(openFirst ? "all opened, then all sent" : "each sent as it opens");
        ASSERT_NO_FATAL_FAILURE(Hold());
        const int stopsBefore = CountOf(Log(), kStopLine);
        const std::string row = openFirst ? "a" : "b";
        std::vector<std::string> ids;
        std::vector<std::unique_ptr<Client>> clients;
        const auto send = [&](size_t i) {
            // One answered 503 before it sent may find its connection closed.
            clients[i]->Send(PostOf(Request(ids[i], "LoggingStopForLogger", Param("1", ids[i]))));
        };
        for (size_t i = 0; i < static_cast<size_t>(kBurst); ++i) {
            ids.push_back("burst" + row + std::to_string(i));
            clients.push_back(std::make_unique<Client>(port_));
            if (!openFirst)
                send(i);
        }
        for (size_t i = 0; openFirst && i < clients.size(); ++i)
            send(i);
        // Answered (503), or taken to its command (its Debug line).
        const auto dealtWith = [&](size_t i, const std::string& log) {
            return StatusOf(Final(clients[i]->Received())) != 0 || Contains(log, "id=\"" + ids[i] + "\"");
        };
        // The lane is let go only once the server has dealt with each.
        ASSERT_TRUE(WaitFor([&] {
            const std::string log = Log();
            bool all = true;
            for (size_t i = 0; i < clients.size(); ++i) {
                clients[i]->ReadArrived();
                all = dealtWith(i, log) && all;
            }
            return all;
        })) << [&] {
            const std::string log = Log();
            std::string left;
            for (size_t i = 0; i < clients.size(); ++i) {
                if (!dealtWith(i, log))
                    left += ids[i] + (clients[i]->Closed() ? " closed [" : " [") + clients[i]->Received() + "]\n";
            }
            return left;
        }();
        ASSERT_NO_FATAL_FAILURE(Release());
        int succeeded = 0;
        int unavailable = 0;
        for (size_t i = 0; i < clients.size(); ++i) {
            Client& client = *clients[i];
            SCOPED_TRACE(ids[i]);
            ASSERT_TRUE(client.ReadFinal(kBound));
            const std::string answer = Final(client.Received());
            std::string body;
            ASSERT_TRUE(Whole(answer, &body)) << client.Received();
            if (StatusOf(answer) == 503) {
                ++unavailable;
                continue;
            }
            EXPECT_EQ(200, StatusOf(answer));
            EXPECT_EQ("SUCCESS", ReplyStatus(body)) << body;
            EXPECT_TRUE(Contains(body, "id=\"" + ids[i] + "\"")) << body;
            ++succeeded;
        }
        EXPECT_EQ(kBurst, succeeded + unavailable);
        EXPECT_GT(succeeded, 0);
        EXPECT_GE(unavailable, kBurst - kMaxConnections);
        // Each answered SUCCESS ran once; none answered 503 ran.
        EXPECT_EQ(succeeded, CountOf(Log(), kStopLine) - stopsBefore);
        std::printf("%d lifecycle requests at once behind a held lane (%s): %d answered SUCCESS and run, %d answered "
                    "503 and not run\n",
                    kBurst, openFirst ? "all opened, then sent" : "each sent as it opens", succeeded, unavailable);
        RecordProperty("burst_answered_503_" + row, std::to_string(unavailable));
    }
}

// Lifecycle requests whose client had closed ran when their turn came: a
// waiting, a joined and a queued stop or start, and a SetDateForLogger
// (the date script ran 6.3 s after the close).
TEST_F(PendingRequestsEndToEnd, ARequestWhoseClientClosedBeforeItsTurnNeverRuns)
{
    enum class Then { Stays, HalfCloses, Closes };
    struct Sent
    {
        std::string id;
        std::string command;
        std::string param;
        Then then;
    };
    struct Row
    {
        const char* what;
        std::vector<Sent> sent;
        int stops;
        int starts;
        int dates;
        int notRun;
    };
    const std::string stop = "LoggingStopForLogger";
    const std::string start = "LoggingStartForLogger";
    const std::string date = "SetDateForLogger";
    const auto every = [&](const std::string& row, Then then) {
        // Four wait holding a worker (the lane's bound), an equal stop joins
        // one of them, a start comes past the bound and is queued.
        return std::vector<Sent>{
            {row + "w", stop, "junkw" + row, then}, {row + "o", stop, "junko" + row, then},
            {row + "j", stop, "junko" + row, then}, {row + "d", date, "20240131235959", then},
            {row + "f", stop, "junkf" + row, then}, {row + "q", start, "junkq" + row, then},
        };
    };
    const std::vector<Row> rows = {
        {"every client closed", every("a", Then::Closes), 0, 0, 0, 5},
        {"every client stays", every("b", Then::Stays), 3, 1, 1, 0},
        // A client that only half-closed still reads its answer.
        {"every client half-closed", every("c", Then::HalfCloses), 3, 1, 1, 0},
        {"the joiner closed, the one it joined stays",
         {{"do", stop, "junkd", Then::Stays}, {"dj", stop, "junkd", Then::Closes}}, 1, 0, 0, 0},
        {"the one joined closed, its joiner stays",
         {{"eo", stop, "junke", Then::Closes}, {"ej", stop, "junke", Then::Stays}}, 1, 0, 0, 0},
    };
    for (size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE("row " + std::to_string(r) + " [" + row.what + "]");
        ASSERT_NO_FATAL_FAILURE(Hold());
        const std::string before = Log();
        const int stops = CountOf(before, kStopLine);
        const int starts = CountOf(before, kStarted);
        const int notRun = CountOf(before, kNotRun);
        const int dates = DateCalls();
        std::vector<std::unique_ptr<Client>> clients;
        for (const Sent& sent : row.sent) {
            const int waiting = Waiting();
            clients.push_back(std::make_unique<Client>(port_));
            ASSERT_TRUE(clients.back()->Send(PostOf(Request(sent.id, sent.command, Param("1", sent.param)))));
            // It waits: its Debug line is written.
            if (sent.command == date)
                ASSERT_TRUE(WaitFor([&] { return Contains(Log(), "id=\"" + sent.id + "\""); })) << sent.id;
            else
                ASSERT_TRUE(WaitFor([&] { return Waiting() == waiting + 1; })) << sent.id << "\n" << Log();
        }
        for (size_t i = 0; i < row.sent.size(); ++i) {
            if (row.sent[i].then == Then::Closes)
                clients[i]->Close();
            else if (row.sent[i].then == Then::HalfCloses)
                clients[i]->CloseSending();
        }
        ASSERT_NO_FATAL_FAILURE(Release());
        for (size_t i = 0; i < row.sent.size(); ++i) {
            if (row.sent[i].then == Then::Closes)
                continue;
            SCOPED_TRACE(row.sent[i].id);
            ASSERT_TRUE(clients[i]->ReadFinal(kBound));
            std::string body;
            ASSERT_TRUE(Whole(Final(clients[i]->Received()), &body)) << clients[i]->Received();
            EXPECT_EQ("SUCCESS", ReplyStatus(body)) << body;
            EXPECT_TRUE(Contains(body, "id=\"" + row.sent[i].id + "\"")) << body;
        }
        // Those closed are each given up at their turn.
        ASSERT_TRUE(WaitFor([&] { return CountOf(Log(), kNotRun) - notRun >= row.notRun; })) << Log();
        const std::string log = Log();
        EXPECT_EQ(row.notRun, CountOf(log, kNotRun) - notRun);
        EXPECT_EQ(row.stops, CountOf(log, kStopLine) - stops);
        EXPECT_EQ(row.starts, CountOf(log, kStarted) - starts);
        EXPECT_EQ(row.dates, DateCalls() - dates);
    }
}

} // namespace
} // namespace test
} // namespace tarn
