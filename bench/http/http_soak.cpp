// The hostile-client soak of the local server (run by scripts/bench):
// the logger's server in this process, loaded over loopback as a client on
// the LAN could load it.
//
//   slow   200 clients send their request header a byte a second (a client
//          that is cut starts again) while 4 clients POST commands one after
//          another; prints the median, 95th and 99th percentile and the
//          longest time of the commands, and how many failed or were reset.
//   sizes  one POST each of a 1, 4 and 8 MB body and of a 1 MB attribute;
//          prints the reply, the time and the resident memory after it.
//   many   16 clients POST an 8 MB body at once while one GETs a page,
//          then (many2) one of exactly 2 MiB, the largest taken (with a
//          Content-Length, then chunked); prints
//          the reply, the resident memory at its peak and after, and the
//          longest GET.
//   dense  as many2 with bodies dense with elements (<p x="1">a</p>
//          repeated to 2 MiB), one burst of 16 and then three back to
//          back; prints how many were answered 200, otherwise or not at
//          all, the resident memory at its peak, just after and 10 s after.
//   readers 16 clients pipeline page requests and never read, 16 read 4 KiB
//          every 2 s (receive buffers of 4 KiB) while one GETs a page after
//          another; prints the median, 99th percentile and longest GET, how
//          many failed or were reset, and the most the kernel queued for one
//          connection of the server and for all (/proc/net/tcp).
//   held   300 clients send 2 MB bodies without their last byte (with a
//          Content-Length, then chunked) and hold on; prints the resident
//          memory at its peak and after they close.
//   abandoned 12 clients at once, then 300 (16 at a time), send a 2 MiB
//          body (sparse, then dense) without its last byte and close;
//          prints the resident memory before, at its peak, just after and
//          10 s after.
//
// Usage: tarn_http_soak [slow|sizes|many|many2|dense|readers|held|abandoned|all] [seconds of the slow and readers runs].
// Figures only; nothing is asserted.

#include "../bench_box_root.h"

#include "config/logger_setting_hooks.h"
#include "config/logger_setting_xml_manager.h"
#include "http/logger_server.h"
#include "log/logger_log.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Resident memory of this process in MB.
double ResidentMb()
{
    std::ifstream in("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    in >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

std::string Request(const std::string& id, const std::string& requestData)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><commandRequest id=\"" + id +
           "\"><command>GetLoggerStateForLogger</command>" + requestData + "</commandRequest>";
}

// A command request grown to about the size with parameter elements.
std::string BodyOfSize(std::size_t size)
{
    std::string data = "<requestData>";
    const std::string element = "<p x=\"9\">" + std::string(100, 'a') + "</p>";
    // The whole request stays within the size.
    while (data.size() + element.size() + 200 < size)
        data += element;
    return Request("5", data + "</requestData>");
}

// A command request of about the size made of the smallest elements.
std::string DenseBodyOfSize(std::size_t size)
{
    const std::string element = "<p x=\"1\">a</p>";
    std::string data = "<requestData>";
    data.reserve(size);
    while (data.size() + element.size() + 200 < size)
        data += element;
    return Request("7", data + "</requestData>");
}

// Padded with blanks after its root to exactly the size.
std::string Exactly(std::string body, std::size_t size)
{
    body.resize(size, ' ');
    return body;
}

std::string BodyWithAttribute(std::size_t size)
{
    return Request("6", "<requestData><p x=\"1\" v=\"" + std::string(size, 'a') + "\">1</p></requestData>");
}

struct Answer
{
    bool ok = false;
    int status = 0;
    std::string body;
    std::string error;
};

Answer Post(Poco::Net::HTTPClientSession& session, const std::string& body)
{
    Answer answer;
    try {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/", Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentType("text/xml");
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        session.sendRequest(request).write(body.data(), static_cast<std::streamsize>(body.size()));
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        answer.status = response.getStatus();
        Poco::StreamCopier::copyToString(in, answer.body);
        answer.ok = answer.status == 200;
    } catch (const Poco::Exception& e) {
        answer.error = e.displayText();
    }
    return answer;
}

Answer Get(Poco::Net::HTTPClientSession& session, const std::string& uri)
{
    Answer answer;
    try {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, uri, Poco::Net::HTTPMessage::HTTP_1_1);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        answer.status = response.getStatus();
        Poco::StreamCopier::copyToString(in, answer.body);
        answer.ok = answer.status == 200;
    } catch (const Poco::Exception& e) {
        answer.error = e.displayText();
    }
    return answer;
}

// The reply's status and message, short.
std::string Summary(const Answer& answer)
{
    if (!answer.ok)
        return answer.error.empty() ? "status " + std::to_string(answer.status) : "error: " + answer.error;
    const auto field = [&](const std::string& tag) {
        const std::size_t begin = answer.body.find("<" + tag + ">");
        const std::size_t end = answer.body.find("</" + tag + ">");
        return begin == std::string::npos || end == std::string::npos
                   ? std::string()
                   : answer.body.substr(begin + tag.size() + 2, end - begin - tag.size() - 2);
    };
    const std::string message = field("message");
    return field("status") + (message.empty() ? "" : " [" + message.substr(0, 60) + "]");
}

Answer RawSend(Poco::UInt16 port, const std::string& text);

const std::string kPostHead = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n";

// The whole request: the body with its length, or in chunks of 64 KiB.
std::string Framed(const std::string& body, bool chunked)
{
    if (!chunked)
        return kPostHead + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string text = kPostHead + "Transfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += 65536) {
        const std::string part = body.substr(at, 65536);
        char size[32];
        std::snprintf(size, sizeof(size), "%zx\r\n", part.size());
        text += size + part + "\r\n";
    }
    return text + "0\r\n\r\n";
}

// Over a raw socket: a server that refuses the body part way may close
// while the client still sends; what it answered is read all the same.
Answer RawPost(Poco::UInt16 port, const std::string& body)
{
    return RawSend(port, Framed(body, false));
}

Answer RawSend(Poco::UInt16 port, const std::string& text)
{
    Answer answer;
    try {
        Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", port));
        socket.setReceiveTimeout(Poco::Timespan(120, 0));
        // Sent in pieces: the text is shared by the clients of a run.
        try {
            for (const std::string* part : {&text}) {
                std::size_t at = 0;
                while (at < part->size()) {
                    const int sent = socket.sendBytes(
                        part->data() + at, static_cast<int>(std::min<std::size_t>(part->size() - at, 65536)));
                    if (sent <= 0)
                        throw Poco::IOException("not sent");
                    at += static_cast<std::size_t>(sent);
                }
            }
        } catch (const Poco::Exception&) {
        }
        std::string received;
        char buffer[65536];
        for (;;) {
            int got = 0;
            try {
                got = socket.receiveBytes(buffer, sizeof(buffer));
            } catch (const Poco::Exception&) {
                break;
            }
            if (got <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(got));
            const std::size_t end = received.find("\r\n\r\n");
            const std::size_t length = received.find("Content-Length: ");
            if (end != std::string::npos && length != std::string::npos &&
                received.size() >= end + 4 + std::strtoul(received.c_str() + length + 16, nullptr, 10))
                break;
        }
        const std::size_t end = received.find("\r\n\r\n");
        if (received.compare(0, 5, "HTTP/") == 0 && end != std::string::npos) {
            answer.status = std::atoi(received.c_str() + 9);
            answer.body = received.substr(end + 4);
            answer.ok = answer.status == 200;
        } else {
            answer.error = received.empty() ? "closed without an answer" : "not an answer";
        }
    } catch (const Poco::Exception& e) {
        answer.error = e.displayText();
    }
    return answer;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at =
        std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

void SlowClients(Poco::UInt16 port, int seconds)
{
    const int kSlow = 200;
    const int kNormal = 4;
    const Poco::Net::SocketAddress address("127.0.0.1", port);
    const std::string head = "GET /GetLog HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    std::atomic<bool> done{false};
    std::atomic<int> slowCuts{0};

    std::thread trickler([&] {
        std::vector<std::unique_ptr<Poco::Net::StreamSocket>> slow(kSlow);
        const auto open = [&](std::unique_ptr<Poco::Net::StreamSocket>& socket) {
            try {
                socket = std::make_unique<Poco::Net::StreamSocket>(address);
                socket->sendBytes(head.data(), static_cast<int>(head.size()));
            } catch (const Poco::Exception&) {
                socket.reset();
            }
        };
        for (auto& socket : slow)
            open(socket);
        while (!done) {
            const Clock::time_point next = Clock::now() + std::chrono::seconds(1);
            for (auto& socket : slow) {
                bool cut = !socket;
                if (socket) {
                    try {
                        cut = socket->sendBytes("a", 1) != 1;
                    } catch (const Poco::Exception&) {
                        cut = true;
                    }
                }
                if (cut) {
                    ++slowCuts;
                    open(socket);
                }
            }
            while (!done && Clock::now() < next)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // The slow clients are all connected before the commands start.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    std::mutex mutex;
    std::vector<double> times;
    int failed = 0;
    std::vector<std::thread> normal;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    const std::string body = Request("1", "");
    for (int i = 0; i < kNormal; ++i) {
        normal.emplace_back([&] {
            auto session = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", port);
            session->setTimeout(Poco::Timespan(30, 0));
            while (Clock::now() < end) {
                const Clock::time_point start = Clock::now();
                const Answer answer = Post(*session, body);
                const double took = Ms(Clock::now() - start);
                std::lock_guard<std::mutex> lock(mutex);
                if (answer.ok && answer.body.find("SUCCESS") != std::string::npos) {
                    times.push_back(took);
                } else {
                    ++failed;
                    session = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", port);
                    session->setTimeout(Poco::Timespan(30, 0));
                }
            }
        });
    }
    for (auto& thread : normal)
        thread.join();
    done = true;
    trickler.join();
    std::printf("slow: %d clients a byte a second, %d posting for %d s\n", kSlow, kNormal, seconds);
    std::printf("  answered %zu, failed or reset %d; ms median %.2f p95 %.2f p99 %.2f max %.2f; slow clients cut %d\n",
                times.size(), failed, Percentile(times, 0.5), Percentile(times, 0.95), Percentile(times, 0.99),
                times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()), slowCuts.load());
}

void Sizes(Poco::UInt16 port)
{
    struct Case
    {
        const char* what;
        std::string body;
    };
    std::vector<Case> cases;
    cases.push_back({"1 MB body", BodyOfSize(1 << 20)});
    cases.push_back({"4 MB body", BodyOfSize(4 << 20)});
    cases.push_back({"8 MB body", BodyOfSize(8 << 20)});
    cases.push_back({"1 MB attribute", BodyWithAttribute(1 << 20)});
    std::printf("sizes: resident before %.1f MB (request texts included)\n", ResidentMb());
    for (const Case& c : cases) {
        const Clock::time_point start = Clock::now();
        const Answer answer = RawPost(port, c.body);
        const double took = Ms(Clock::now() - start);
        std::printf("  %-16s %-60s %9.1f ms  resident after %.1f MB\n", c.what, Summary(answer).c_str(), took,
                    ResidentMb());
    }
}

struct Burst
{
    int ok = 0;
    int otherwise = 0;
    int unanswered = 0;
    std::string reply;
    double peak = 0;
    double took = 0;
    double longestGet = 0;
};

// 16 clients send the text at once while one GETs a page.
Burst SendAtOnce(Poco::UInt16 port, const std::string& text)
{
    const int kClients = 16;
    std::atomic<bool> done{false};
    std::mutex mutex;
    Burst burst;
    burst.peak = ResidentMb();
    std::thread sampler([&] {
        Poco::Net::HTTPClientSession session("127.0.0.1", port);
        session.setTimeout(Poco::Timespan(120, 0));
        while (!done) {
            const double now = ResidentMb();
            const Clock::time_point start = Clock::now();
            const Answer answer = Get(session, "/GetLog");
            const double took = Ms(Clock::now() - start);
            if (!answer.ok)
                session.reset();
            {
                std::lock_guard<std::mutex> lock(mutex);
                burst.peak = std::max(burst.peak, now);
                burst.longestGet = std::max(burst.longestGet, took);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            const Answer answer = RawSend(port, text);
            std::lock_guard<std::mutex> lock(mutex);
            if (answer.ok)
                ++burst.ok;
            else if (answer.status != 0)
                ++burst.otherwise;
            else
                ++burst.unanswered;
            if (answer.ok || burst.reply.empty())
                burst.reply = Summary(answer);
        });
    }
    for (auto& thread : clients)
        thread.join();
    burst.took = Ms(Clock::now() - start);
    done = true;
    sampler.join();
    return burst;
}

void Many(Poco::UInt16 port, std::size_t size, bool chunked)
{
    const std::string body = Exactly(BodyOfSize(size), size);
    const double before = ResidentMb();
    const Burst burst = SendAtOnce(port, Framed(body, chunked));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("many: 16 clients POST %.1f MB%s at once: answered %d (%s) in %.0f ms; resident before %.1f MB, peak "
                "%.1f MB, after %.1f MB; longest GET meanwhile %.1f ms\n",
                static_cast<double>(body.size()) / (1024.0 * 1024.0), chunked ? " chunked" : "", burst.ok,
                burst.reply.c_str(), burst.took, before, burst.peak, ResidentMb(), burst.longestGet);
}

// Bursts of 16 dense 2 MiB bodies back to back, then 10 s of rest.
void Dense(Poco::UInt16 port, int bursts)
{
    const std::string body = Exactly(DenseBodyOfSize(2 << 20), 2 << 20);
    const std::string text = Framed(body, false);
    const double before = ResidentMb();
    Burst total;
    total.peak = before;
    for (int i = 0; i < bursts; ++i) {
        const Burst burst = SendAtOnce(port, text);
        total.ok += burst.ok;
        total.otherwise += burst.otherwise;
        total.unanswered += burst.unanswered;
        total.took += burst.took;
        total.peak = std::max(total.peak, burst.peak);
        total.longestGet = std::max(total.longestGet, burst.longestGet);
        if (total.reply.empty() || burst.ok != 0)
            total.reply = burst.reply;
    }
    const double after = ResidentMb();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::printf("dense: %d x 16 clients POST %.1f MB of <p x=\"1\">a</p> at once: 200 %d (%s), otherwise %d, "
                "unanswered %d in %.0f ms; resident before %.1f MB, peak %.1f MB, after %.1f MB, 10 s after %.1f MB; "
                "longest GET meanwhile %.1f ms\n",
                bursts, static_cast<double>(body.size()) / (1024.0 * 1024.0), total.ok, total.reply.c_str(),
                total.otherwise, total.unanswered, total.took, before, total.peak, after, ResidentMb(),
                total.longestGet);
}

// The send queues (bytes not acknowledged) of the established connections
// on the local port: the largest and the sum.
std::pair<std::size_t, std::size_t> KernelSendQueues(Poco::UInt16 port)
{
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    std::size_t largest = 0;
    std::size_t sum = 0;
    while (std::getline(in, line)) {
        unsigned local = 0;
        unsigned state = 0;
        unsigned long tx = 0;
        // "sl: local_address:port rem_address:port st tx_queue:rx_queue ..."
        if (std::sscanf(line.c_str(), " %*d: %*x:%x %*x:%*x %x %lx", &local, &state, &tx) != 3)
            continue;
        if (local != port || state != 1)
            continue;
        largest = std::max<std::size_t>(largest, tx);
        sum += tx;
    }
    return {largest, sum};
}

// A client socket with a small receive buffer, connected.
std::unique_ptr<Poco::Net::StreamSocket> SmallReader(const Poco::Net::SocketAddress& address)
{
    auto socket = std::make_unique<Poco::Net::StreamSocket>(Poco::Net::SocketAddress::IPv4);
    socket->setReceiveBufferSize(4096);
    socket->connect(address);
    return socket;
}

void Readers(Poco::UInt16 port, int seconds)
{
    const int kEach = 16;
    const Poco::Net::SocketAddress address("127.0.0.1", port);
    std::string pipelined;
    for (int i = 0; i < 27000; ++i)
        pipelined += "GET /GetLoggerSettings HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::atomic<bool> done{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < 2 * kEach; ++i) {
        const bool reads = i % 2 == 1;
        clients.emplace_back([&, reads] {
            std::unique_ptr<Poco::Net::StreamSocket> socket;
            try {
                socket = SmallReader(address);
                socket->setSendTimeout(Poco::Timespan(0, 200 * 1000));
                socket->setReceiveTimeout(Poco::Timespan(0, 200 * 1000));
            } catch (const Poco::Exception&) {
                return;
            }
            std::size_t at = 0;
            Clock::time_point nextRead = Clock::now();
            char buffer[4096];
            while (!done) {
                try {
                    if (at < pipelined.size()) {
                        const int sent = socket->sendBytes(
                            pipelined.data() + at, static_cast<int>(std::min<std::size_t>(pipelined.size() - at, 65536)));
                        if (sent > 0)
                            at += static_cast<std::size_t>(sent);
                    } else {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                    if (reads && Clock::now() >= nextRead) {
                        socket->receiveBytes(buffer, sizeof(buffer));
                        nextRead = Clock::now() + std::chrono::seconds(2);
                    }
                } catch (const Poco::TimeoutException&) {
                } catch (const Poco::Exception&) {
                    return;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<double> times;
    int failed = 0;
    std::size_t queuedOne = 0;
    std::size_t queuedAll = 0;
    auto session = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", port);
    session->setTimeout(Poco::Timespan(120, 0));
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        const auto queues = KernelSendQueues(port);
        queuedOne = std::max(queuedOne, queues.first);
        queuedAll = std::max(queuedAll, queues.second);
        const Clock::time_point start = Clock::now();
        const Answer answer = Get(*session, "/GetLog");
        const double took = Ms(Clock::now() - start);
        if (answer.ok && answer.body == "SUCCESS\n") {
            times.push_back(took);
        } else {
            ++failed;
            session = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", port);
            session->setTimeout(Poco::Timespan(120, 0));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    done = true;
    for (auto& thread : clients)
        thread.join();
    std::printf("readers: %d clients pipeline and never read, %d read 4 KiB every 2 s, one GETs for %d s\n", kEach,
                kEach, seconds);
    std::printf("  answered %zu, failed or reset %d; ms median %.2f p99 %.2f max %.2f; kernel send queue at most "
                "%.1f KiB for one connection, %.1f KiB for all\n",
                times.size(), failed, Percentile(times, 0.5), Percentile(times, 0.99),
                times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()),
                static_cast<double>(queuedOne) / 1024.0, static_cast<double>(queuedAll) / 1024.0);
}

void Held(Poco::UInt16 port, bool chunked)
{
    const int kClients = 300;
    const std::size_t size = 2 << 20;
    const std::string whole = Framed(BodyOfSize(size), chunked);
    // Without the last byte (of the body, or of the last chunk's line).
    const std::string text = whole.substr(0, whole.size() - (chunked ? 6 : 1));
    const Poco::Net::SocketAddress address("127.0.0.1", port);
    const double before = ResidentMb();
    double peak = before;
    std::vector<std::unique_ptr<Poco::Net::StreamSocket>> held;
    for (int i = 0; i < kClients; ++i) {
        try {
            auto socket = std::make_unique<Poco::Net::StreamSocket>(address);
            socket->setSendTimeout(Poco::Timespan(10, 0));
            for (std::size_t at = 0; at < text.size();) {
                const int sent = socket->sendBytes(text.data() + at,
                                                   static_cast<int>(std::min<std::size_t>(text.size() - at, 65536)));
                if (sent <= 0)
                    break;
                at += static_cast<std::size_t>(sent);
            }
            held.push_back(std::move(socket));
        } catch (const Poco::Exception&) {
        }
        peak = std::max(peak, ResidentMb());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    peak = std::max(peak, ResidentMb());
    held.clear();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("held: %d clients send 2 MB%s bodies short of their end: resident before %.1f MB, peak %.1f MB, after "
                "%.1f MB\n",
                kClients, chunked ? " chunked" : "", before, peak, ResidentMb());
}

// Clients that send a body short of its end and close, `at once` of them
// together, `total` in all.
void Abandoned(Poco::UInt16 port, const std::string& body, const char* what, int total, int atOnce)
{
    const std::string whole = Framed(body, false);
    const std::string text = whole.substr(0, whole.size() - 1);
    const Poco::Net::SocketAddress address("127.0.0.1", port);
    const double before = ResidentMb();
    std::atomic<double> peak{before};
    std::atomic<int> next{0};
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            double now = ResidentMb();
            double seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::thread> clients;
    for (int i = 0; i < atOnce; ++i) {
        clients.emplace_back([&] {
            while (next++ < total) {
                try {
                    Poco::Net::StreamSocket socket(address);
                    socket.setSendTimeout(Poco::Timespan(10, 0));
                    for (std::size_t at = 0; at < text.size();) {
                        const int sent = socket.sendBytes(
                            text.data() + at, static_cast<int>(std::min<std::size_t>(text.size() - at, 65536)));
                        if (sent <= 0)
                            break;
                        at += static_cast<std::size_t>(sent);
                    }
                } catch (const Poco::Exception&) {
                }
            }
        });
    }
    for (auto& thread : clients)
        thread.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    done = true;
    sampler.join();
    const double after = ResidentMb();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::printf("abandoned: %d clients (%d at a time) send a %s 2 MiB body short of its last byte and close: resident "
                "before %.1f MB, peak %.1f MB, after %.1f MB, 10 s after %.1f MB\n",
                total, atOnce, what, before, peak.load(), after, ResidentMb());
}

} // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "all";
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    tarn::bench::BenchBoxRoot root;
    tarn::LoggerSettingHooks::Install();
    tarn::LoggerSettingXmlManager::GetInstance()->SetValue(tarn::kLoggerSettingLogLevel, "1");
    tarn::LoggerLog::SetLogLevel(1);
    tarn::LoggerServer server(0);
    server.Start();
    if (!server.IsRunning()) {
        std::cerr << "logger server did not start\n";
        return 1;
    }
    const Poco::UInt16 port = server.GetPort();
    if (what == "slow" || what == "all")
        SlowClients(port, seconds);
    if (what == "sizes" || what == "all")
        Sizes(port);
    if (what == "many" || what == "all")
        Many(port, 8 << 20, false);
    // The largest body the server takes.
    if (what == "many2" || what == "all") {
        Many(port, 2 << 20, false);
        Many(port, 2 << 20, true);
    }
    if (what == "dense" || what == "all") {
        Dense(port, 1);
        Dense(port, 3);
    }
    if (what == "readers" || what == "all")
        Readers(port, seconds);
    if (what == "held" || what == "all") {
        Held(port, false);
        Held(port, true);
    }
    if (what == "abandoned" || what == "all") {
        const std::string sparse = Exactly(BodyOfSize(2 << 20), 2 << 20);
        const std::string dense = Exactly(DenseBodyOfSize(2 << 20), 2 << 20);
        Abandoned(port, sparse, "sparse", 12, 12);
        Abandoned(port, sparse, "sparse", 300, 16);
        Abandoned(port, dense, "dense", 300, 16);
    }
    server.Stop();
    return 0;
}
