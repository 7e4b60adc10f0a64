#pragma once

#include <Poco/Event.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Poco {
class ThreadPool;
namespace Net {
class HTTPServer;
class HTTPServerRequest;
class HTTPServerResponse;
} // namespace Net
namespace XML {
class Document;
}
} // namespace Poco

namespace tarn {

// A stand-in of the cloud service on the loopback interface, for tests and
// demo runs. Every POST is a `commandRequest`; it is recorded and answered
// with a `commandResponse` carrying the request's id and "SUCCESS", unless a
// rule for its command says otherwise. "ReceiveConfig" gets the `logger`
// tree it sent echoed under `responseData`, "ReplaceConfig" the settings
// tree given at start. Every "ReceiveLog" has its record layout checked
// (RecordLayoutCheck); a violation is kept, written to the record folder's
// "layout_violations" file and handed to the violation handler (by default
// printed on stderr), while the request is answered as usual.
class FakeCloud
{
public:
    struct Rule
    {
        enum class Action
        {
            Failure, // status "FAILURE"
            Http500, // HTTP status 500, no document
            Drop,    // the connection is closed without an answer
            Delay,   // the usual answer after delayMs
            Reply,   // the text below, sent as it is
        };
        Action action = Action::Failure;
        long delayMs = 0;
        std::string reply;
    };
    // Command name (or "*" for any command) to its rule.
    using Rules = std::map<std::string, Rule>;

    struct Options
    {
        int port = 0;             // 0: any free port
        std::string recordDir;    // empty: requests are kept in memory only
        std::string rulesFile;    // empty: no rules
        std::string settingsFile; // the answer to "ReplaceConfig"; empty: none
    };

    struct Recorded
    {
        int number = 0;
        std::string command;
        std::string id;
        std::string body;
    };

    // Called on a server thread with the request's number, its command and
    // one violation; test programs install one that fails the running test.
    using ViolationHandler = std::function<void(int number, const std::string& command, const std::string& text)>;
    static void SetViolationHandler(ViolationHandler handler);

    explicit FakeCloud(Options options);
    ~FakeCloud();

    FakeCloud(const FakeCloud&) = delete;
    FakeCloud& operator=(const FakeCloud&) = delete;

    // Loads the rules and settings and listens on 127.0.0.1; false with the
    // reason in *error.
    bool Start(std::string* error = nullptr);
    // Ends waiting delays and open exchanges, then the server.
    void Stop();

    int GetPort() const { return port_; }
    // "http://127.0.0.1:PORT/"
    std::string GetUrl() const;

    void SetRule(const std::string& command, const Rule& rule);
    void ClearRules();

    std::vector<Recorded> GetRequests() const;
    // The layout violations of the requests taken, "NUMBER COMMAND: TEXT".
    std::vector<std::string> GetLayoutViolations() const;
    // The most requests that were being answered at the same time.
    int GetMostConcurrent() const { return mostConcurrent_.load(); }

    // Rules file: one rule a line, "COMMAND ACTION [ARGUMENT]" with the
    // actions "FAILURE", "HTTP500", "drop", "delay MS" and "reply FILE" (a
    // path relative to the rules file); "#" starts a comment line.
    static bool LoadRules(const std::string& path, Rules& rules, std::string* error);

    // Called by the server's threads.
    void Handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

private:
    bool FindRule(const std::string& command, Rule& rule) const;
    int Record(const std::string& command, const std::string& id, const std::string& body, const std::string& action);
    void CheckLayout(int number, const std::string& command, const Poco::XML::Document& document);
    std::string Answer(const std::string& id, const std::string& command, const std::string& status,
                       const Poco::XML::Document* request) const;

    Options options_;
    int port_ = 0;
    std::unique_ptr<Poco::ThreadPool> pool_;
    std::unique_ptr<Poco::Net::HTTPServer> server_;
    Poco::Event stopping_{false};
    mutable std::mutex mutex_;
    Rules rules_;
    std::vector<Recorded> requests_;
    std::vector<std::string> violations_;
    std::string settings_;
    std::atomic<int> concurrent_{0};
    std::atomic<int> mostConcurrent_{0};
};

} // namespace tarn
