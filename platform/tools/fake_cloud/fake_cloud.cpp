/*
 * Runs an HTTP server on the loopback address that takes XML command requests, keeps each one in
 * memory and optionally on disk, and answers with a status document or with what a rule for the
 * command prescribes. Handle is the centre: it parses the body, finds the rule, records the
 * request, checks the layout of log uploads and then replies, delays, fails or drops the
 * connection. Server threads run it side by side, so rules, requests, violations and settings are
 * reached under mutex_. The violation handler is shared by all instances in the process and has
 * its own lock.
 */
#include "fake_cloud/fake_cloud.h"

#include "fake_cloud/record_layout_check.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/Text.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/Format.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/NumberParser.h>
#include <Poco/Path.h>
#include <Poco/SAX/XMLReader.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>
#include <Poco/StringTokenizer.h>
#include <Poco/ThreadPool.h>
#include <Poco/XML/XMLWriter.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>

namespace tarn {
namespace {

// The name of the fallback rule, which FindRule tries when a command has no rule of its own.
const std::string kAnyCommand = "*";
const std::string kReceiveConfig = "ReceiveConfig";
const std::string kReplaceConfig = "ReplaceConfig";
const std::size_t kMaxRequestBytes = 16 * 1024 * 1024;
const int kServerThreads = 8;
const std::string kReceiveLog = "ReceiveLog";

// Built on first use: a test program installs its handler from a static
// initialiser, which may run before this file's.
struct HandlerSlot
{
    std::mutex mutex;
    FakeCloud::ViolationHandler handler;
};

// A local static is initialised once even when several threads arrive together, so no further
// guard is needed for its creation.
HandlerSlot& Slot()
{
    static HandlerSlot slot;
    return slot;
}

// error may be null when the caller does not want the message. On failure the content of text is
// not to be relied on.
bool ReadFile(const std::string& path, std::string& text, std::string* error)
{
    try {
        Poco::FileInputStream in(path);
        text.clear();
        Poco::StreamCopier::copyToString(in, text);
        return true;
    } catch (const Poco::Exception& e) {
        if (error != nullptr)
            *error = "cannot read " + path + ": " + e.displayText();
        return false;
    }
}

// Nothing from outside is fetched; a document type is refused.
Poco::AutoPtr<Poco::XML::Document> Parse(const std::string& text)
{
    // Malformed text makes the parser throw, which ends as null just like a refused document, so
    // callers have a single case to test. The AutoPtr takes over the parser's reference and frees
    // the document with its last holder.
    try {
        Poco::XML::DOMParser parser;
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
        parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, false);
        Poco::AutoPtr<Poco::XML::Document> document = parser.parseMemory(text.data(), text.size());
        if (document->doctype() != nullptr || document->documentElement() == nullptr)
            return nullptr;
        return document;
    } catch (const Poco::Exception&) {
        return nullptr;
    }
}

// Dropping slashes, dots and spaces keeps the file inside the record folder and the index at one
// word per column: "../Receive Log" becomes "ReceiveLog". A command with nothing left, such as
// "*", becomes "unknown".
std::string FileNamePart(const std::string& command)
{
    std::string part;
    for (const char c : command) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')
            part += c;
    }
    return part.empty() ? "unknown" : part;
}

// Gives the word for the last column of the index; null means that no rule applied.
std::string ActionName(const FakeCloud::Rule* rule)
{
    if (rule == nullptr)
        return "answer";
    switch (rule->action) {
    case FakeCloud::Rule::Action::Failure: return "failure";
    case FakeCloud::Rule::Action::Http500: return "http500";
    case FakeCloud::Rule::Action::Drop: return "drop";
    case FakeCloud::Rule::Action::Delay: return "delay";
    case FakeCloud::Rule::Action::Reply: return "reply";
    }
    return "answer";
}

// Reads 64 KiB at a time, and the last, shorter piece still counts through gcount although the
// stream has then failed. A longer body is cut at 16 MiB, that is after 256 full chunks.
std::string ReadBody(std::istream& in)
{
    std::string body;
    char chunk[65536];
    while (body.size() < kMaxRequestBytes && in.read(chunk, sizeof(chunk)).gcount() > 0)
        body.append(chunk, static_cast<std::size_t>(in.gcount()));
    return body;
}

// Counts the requests being answered while it lives.
class InFlight
{
public:
    InFlight(std::atomic<int>& now, std::atomic<int>& most) : now_(now)
    {
        const int count = now_.fetch_add(1) + 1;
        int seen = most.load();
        // Raises the maximum without a lock. With count 3 and most at 2, the exchange stores 3; if
        // another thread has put 4 there first, the failed exchange loads 4 into seen and the loop
        // ends, so a higher value is not overwritten.
        while (count > seen && !most.compare_exchange_weak(seen, count)) {
        }
    }
    ~InFlight() { now_.fetch_sub(1); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    std::atomic<int>& now_;
};

class Handler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit Handler(FakeCloud& cloud) : cloud_(cloud) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        cloud_.Handle(request, response);
    }

private:
    FakeCloud& cloud_;
};

class HandlerFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit HandlerFactory(FakeCloud& cloud) : cloud_(cloud) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        // The server deletes the handler after the request, so each request needs a new one. The
        // handler holds a plain reference, so the FakeCloud must outlive the server.
        return new Handler(cloud_);
    }

private:
    FakeCloud& cloud_;
};

} // namespace

FakeCloud::FakeCloud(Options options) : options_(std::move(options)) {}

FakeCloud::~FakeCloud()
{
    Stop();
}

// Calling it while running changes nothing and returns true. Both files are read and checked
// before any member changes, so a bad file leaves the rules as they were.
bool FakeCloud::Start(std::string* error)
{
    if (server_)
        return true;
    Rules rules;
    if (!options_.rulesFile.empty() && !LoadRules(options_.rulesFile, rules, error))
        return false;
    std::string settings;
    if (!options_.settingsFile.empty()) {
        if (!ReadFile(options_.settingsFile, settings, error))
            return false;
        // Parsed here just to refuse a bad file early; the text is what is kept, and Answer parses
        // it again for each reply that needs it.
        if (Parse(settings).isNull()) {
            if (error != nullptr)
                *error = "settings file is not an XML document: " + options_.settingsFile;
            return false;
        }
    }
    try {
        if (!options_.recordDir.empty())
            Poco::File(options_.recordDir).createDirectories();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // insert leaves existing keys alone, so a rule given through SetRule before Start wins
            // over one for the same command in the file.
            rules_.insert(rules.begin(), rules.end());
            settings_ = settings;
        }
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(options_.port)));
        // Asked from the bound socket, because with port 0 the system picks a free one and
        // options_.port would not tell which.
        port_ = socket.address().port();
        Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(kServerThreads);
        params->setKeepAlive(false);
        pool_ = std::make_unique<Poco::ThreadPool>(2, kServerThreads + 2);
        // Clears the signal left by an earlier Stop; otherwise a delay after a restart could end
        // at once.
        stopping_.reset();
        server_ = std::make_unique<Poco::Net::HTTPServer>(new HandlerFactory(*this), *pool_, socket, params);
        server_->start();
    } catch (const Poco::Exception& e) {
        // The server works with threads of the pool, so it has to go before the pool does.
        server_.reset();
        pool_.reset();
        if (error != nullptr)
            *error = e.displayText();
        return false;
    }
    return true;
}

// The event is set first, so a request waiting out a delay rule wakes and does not hold up the
// shutdown. joinAll then waits for threads that may still be inside Handle, which uses this
// object. Recorded requests and violations stay readable afterwards.
void FakeCloud::Stop()
{
    if (!server_)
        return;
    stopping_.set();
    server_->stopAll(true);
    server_.reset();
    pool_->joinAll();
    pool_.reset();
}

// The port is known once Start has bound the socket.
std::string FakeCloud::GetUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void FakeCloud::SetRule(const std::string& command, const Rule& rule)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_[command] = rule;
}

// Drops the rules loaded from the file as well as those set by SetRule.
void FakeCloud::ClearRules()
{
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.clear();
}

// Returns a copy, so the caller can go through it while new requests are being recorded.
std::vector<FakeCloud::Recorded> FakeCloud::GetRequests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> FakeCloud::GetLayoutViolations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}

// Replaces the handler for all instances; an empty one brings back the messages on stderr.
void FakeCloud::SetViolationHandler(ViolationHandler handler)
{
    std::lock_guard<std::mutex> lock(Slot().mutex);
    Slot().handler = std::move(handler);
}

// Runs on the server thread before the answer is sent, so a client that holds its answer finds the
// violations already listed. Commands other than ReceiveLog pass unchecked.
void FakeCloud::CheckLayout(int number, const std::string& command, const Poco::XML::Document& document)
{
    if (command != kReceiveLog)
        return;
    const std::vector<std::string> violations = RecordLayoutCheck::Check(document);
    if (violations.empty())
        return;
    // Request 7 gives "0007 ReceiveLog: ", the same number as in its file name, so that a
    // violation can be traced to the recorded body.
    const std::string prefix = Poco::format("%04d ", number) + command + ": ";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::ofstream file;
        if (!options_.recordDir.empty())
            file.open(options_.recordDir + "/layout_violations", std::ios::app);
        for (const std::string& text : violations) {
            violations_.push_back(prefix + text);
            if (file)
                file << prefix << text << '\n';
        }
    }
    ViolationHandler handler;
    {
        std::lock_guard<std::mutex> lock(Slot().mutex);
        // Copied so that it is called with no lock held; a handler may then call GetRequests or
        // SetViolationHandler without blocking on a mutex its own thread holds.
        handler = Slot().handler;
    }
    for (const std::string& text : violations) {
        if (handler)
            handler(number, command, text);
        else
            std::cerr << "fake_cloud: record layout violation: " << prefix << text << std::endl;
    }
}

// Each line reads as command, action and, for delay and reply, one argument, as in "ReceiveLog
// delay 500". Blank lines and lines starting with # are skipped, the action ignores case but the
// command does not, and a later line for the same command replaces the earlier one. The first bad
// line ends the load with false, and rules may then hold the lines before it.
bool FakeCloud::LoadRules(const std::string& path, Rules& rules, std::string* error)
{
    std::string text;
    if (!ReadFile(path, text, error))
        return false;
    const Poco::Path folder = Poco::Path(path).parent();
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        const Poco::StringTokenizer words(line, " \t",
                                          Poco::StringTokenizer::TOK_IGNORE_EMPTY | Poco::StringTokenizer::TOK_TRIM);
        if (words.count() == 0 || words[0][0] == '#')
            continue;
        const std::string action = words.count() > 1 ? Poco::toLower(words[1]) : std::string();
        Rule rule;
        bool valid = true;
        if (action == "failure" && words.count() == 2) {
            rule.action = Rule::Action::Failure;
        } else if (action == "http500" && words.count() == 2) {
            rule.action = Rule::Action::Http500;
        } else if (action == "drop" && words.count() == 2) {
            rule.action = Rule::Action::Drop;
        } else if (action == "delay" && words.count() == 3) {
            rule.action = Rule::Action::Delay;
            int ms = 0;
            // Text that is no whole number and negative values are refused, so the wait in Handle
            // gets 0 or more.
            valid = Poco::NumberParser::tryParse(words[2], ms) && ms >= 0;
            rule.delayMs = ms;
        } else if (action == "reply" && words.count() == 3) {
            rule.action = Rule::Action::Reply;
            // A relative name is looked up beside the rules file, not in the working directory.
            // The reply is read now, so later changes to that file have no effect on this rule.
            valid = ReadFile(Poco::Path(folder).resolve(words[2]).toString(), rule.reply, error);
        } else {
            valid = false;
        }
        if (!valid) {
            // A message is already there when the reply file could not be read; it says more than
            // the general one and is kept.
            if (error != nullptr && error->empty())
                *error = Poco::format("%s:%d: not a rule: %s", path, lineNumber, line);
            return false;
        }
        rules[words[0]] = rule;
    }
    return true;
}

// The command's own rule goes before "*". The rule is copied out, so the lock is free while Handle
// waits or answers and SetRule can change the table meanwhile. A body that did not parse comes
// here with an empty command and normally ends at "*".
bool FakeCloud::FindRule(const std::string& command, Rule& rule) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = rules_.find(command);
    if (found == rules_.end())
        found = rules_.find(kAnyCommand);
    if (found == rules_.end())
        return false;
    rule = found->second;
    return true;
}

// Number, list entry and files are made under one lock, so parallel requests get distinct numbers
// in the order of the index. The number is the list size plus one, so it starts at 1.
int FakeCloud::Record(const std::string& command, const std::string& id, const std::string& body,
                      const std::string& action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int number = static_cast<int>(requests_.size()) + 1;
    requests_.push_back(Recorded{number, command, id, body});
    if (!options_.recordDir.empty()) {
        const std::string numberText = Poco::format("%04d", number);
        std::ofstream(options_.recordDir + "/" + numberText + "-" + FileNamePart(command) + ".xml", std::ios::binary)
            << body;
        // Gives lines such as "0003 ReceiveLog 17 delay". The dash for a missing id keeps four
        // columns for whoever splits the line.
        std::ofstream(options_.recordDir + "/index", std::ios::app)
            << numberText << ' ' << FileNamePart(command) << ' ' << (id.empty() ? "-" : id) << ' ' << action << '\n';
    }
    return number;
}

// Builds the status document and adds data for two commands: ReceiveConfig gets the logger element
// of its own request back, ReplaceConfig gets the root of the settings. Without such an element or
// without settings, responseData is left out.
std::string FakeCloud::Answer(const std::string& id, const std::string& command, const std::string& status,
                              const Poco::XML::Document* request) const
{
    Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
    Poco::AutoPtr<Poco::XML::Element> root = document->createElement("commandResponse");
    root->setAttribute("id", id);
    document->appendChild(root);
    Poco::AutoPtr<Poco::XML::Element> statusElement = document->createElement("status");
    Poco::AutoPtr<Poco::XML::Text> statusText = document->createTextNode(status);
    statusElement->appendChild(statusText);
    root->appendChild(statusElement);

    Poco::XML::Node* tree = nullptr;
    // Declared out here because tree may point into this document, which has to live until
    // importNode has copied the element.
    Poco::AutoPtr<Poco::XML::Document> settings;
    if (command == kReceiveConfig && request != nullptr) {
        tree = request->getNodeByPath("/commandRequest/requestData/logger");
    } else if (command == kReplaceConfig) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!settings_.empty())
            settings = Parse(settings_);
        if (!settings.isNull())
            tree = settings->documentElement();
    }
    if (tree != nullptr) {
        Poco::AutoPtr<Poco::XML::Element> data = document->createElement("responseData");
        // A DOM node belongs to its document, so the element is copied with its whole subtree into
        // the new one before it can be appended.
        Poco::AutoPtr<Poco::XML::Node> imported = document->importNode(tree, true);
        data->appendChild(imported);
        root->appendChild(data);
    }
    std::ostringstream text;
    Poco::XML::DOMWriter writer;
    writer.setNewLine("\n");
    writer.setOptions(Poco::XML::XMLWriter::WRITE_XML_DECLARATION | Poco::XML::XMLWriter::PRETTY_PRINT);
    writer.writeNode(text, document);
    return text.str();
}

// Recording comes before the rule takes effect, so dropped and failed requests are listed too, and
// a delayed one is visible while it still waits.
void FakeCloud::Handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
    std::string answer;
    Rule rule;
    bool ruled = false;
    {
        // The count covers reading, delay and building the answer but ends before the reply is
        // sent, so a client that sends one request after another is not counted as two at once.
        InFlight inFlight(concurrent_, mostConcurrent_);
        const std::string body = ReadBody(request.stream());
        Poco::AutoPtr<Poco::XML::Document> document = Parse(body);
        std::string id;
        std::string command;
        if (!document.isNull()) {
            id = document->documentElement()->getAttribute("id");
            if (Poco::XML::Node* node = document->getNodeByPath("/commandRequest/command"))
                command = node->innerText();
        }
        ruled = FindRule(command, rule);
        const int number = Record(command, id, body, ActionName(ruled ? &rule : nullptr));
        if (!document.isNull())
            CheckLayout(number, command, *document);
        // Waiting on the event rather than sleeping lets Stop cut the delay short.
        if (ruled && rule.action == Rule::Action::Delay)
            stopping_.tryWait(rule.delayMs);
        if (ruled && rule.action == Rule::Action::Reply)
            answer = rule.reply;
        // A body that did not parse gets FAILURE, with no rule or with a delay rule alike. Reply
        // has its text already, and Drop and Http500 are dealt with below, so those three skip
        // Answer.
        const bool failure = document.isNull() || (ruled && rule.action == Rule::Action::Failure);
        if (!ruled || rule.action == Rule::Action::Failure || rule.action == Rule::Action::Delay)
            answer = Answer(id, command, failure ? "FAILURE" : "SUCCESS", document.get());
    }
    response.setKeepAlive(false);
    if (ruled && rule.action == Rule::Action::Drop) {
        // Closed unanswered: the client sees no reply at all.
        try {
            // The cast reaches the socket, which the request interface does not offer; the server
            // passes this class. An exception from a connection that is already gone is ignored,
            // as nothing was to be sent anyway.
            static_cast<Poco::Net::HTTPServerRequestImpl&>(request).socket().shutdown();
        } catch (const Poco::Exception&) {
        }
        return;
    }
    if (ruled && rule.action == Rule::Action::Http500) {
        response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
        // A length of 0 tells the client that no body follows.
        response.setContentLength(0);
        response.send();
        return;
    }
    response.setContentType("text/xml; charset=UTF-8");
    // The length is in bytes, not characters, so it also holds for text with multi-byte UTF-8.
    response.setContentLength(static_cast<std::streamsize>(answer.size()));
    response.send().write(answer.data(), static_cast<std::streamsize>(answer.size()));
}

} // namespace tarn
