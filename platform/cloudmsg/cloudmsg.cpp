// Stand-in of the box's cloud messaging library: each dataSend is one HTTP
// POST of the request document; the reply body is the reply document.

#include "cloudmsg.h"
#include "cloudmsg_standin.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/NumberParser.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <mutex>
#include <string>

namespace {

// Answers every exchange with a result code and, when a log path is set, a line in the call log.
// dataSend checks its pointers, empties the reply buffer, then either fails as the environment
// asks or hands over to Post, which turns each outcome of the HTTP exchange into one code. The
// environment is read anew at each call, so a test can change its settings between calls. No state
// but the log's mutex outlives a call, so the order of calls is not checked here.
const long kDefaultTimeoutMs = 30000;
const char kTextXml[] = "text/xml; charset=UTF-8";

std::mutex g_callLogMutex;

// An unset variable and an empty one look the same to the callers.
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool FailRequested(const char* call)
{
    return Environment(CLOUDMSG_ENV_FAIL) == call;
}

void LogCall(const std::string& line)
{
    const std::string path = Environment(CLOUDMSG_ENV_CALL_LOG);
    if (path.empty())
        return;
    std::lock_guard<std::mutex> lock(g_callLogMutex);
    // Declared after the lock, the stream is flushed and closed before the mutex is released, so
    // lines from two threads cannot mix.
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

long TimeoutMs()
{
    int value = 0;
    // Text that is no integer, zero and negative numbers all fall back to the default: "250" gives
    // 250, "0" gives 30000.
    if (Poco::NumberParser::tryParse(Environment(CLOUDMSG_ENV_TIMEOUT_MS), value) && value > 0)
        return value;
    return kDefaultTimeoutMs;
}

// Reads at most one byte more than the limit, so that a larger body is seen
// without reading all of it.
std::string ReadBody(std::istream& in)
{
    std::string body(CLOUDMSG_MAX_REPLY_BYTES + 1, '\0');
    in.read(&body[0], static_cast<std::streamsize>(body.size()));
    body.resize(static_cast<std::size_t>(in.gcount()));
    return body;
}

int Post(const std::string& url, const char* request, char* reply)
{
    Poco::URI uri;
    try {
        // Parsed in a try block of its own, so that a malformed URL is told apart from a network
        // error.
        uri = Poco::URI(url);
    } catch (const Poco::Exception&) {
        return CLOUDMSG_BAD_URL;
    }
    if (uri.getScheme() != "http" || uri.getHost().empty())
        return CLOUDMSG_BAD_URL;
    try {
        Poco::Net::HTTPClientSession session(uri.getHost(), uri.getPort());
        // Timespan counts microseconds: 30000 ms times 1000 is 30000000.
        session.setTimeout(Poco::Timespan(TimeoutMs() * Poco::Timespan::MILLISECONDS));
        const std::string path = uri.getPathAndQuery().empty() ? "/" : uri.getPathAndQuery();
        Poco::Net::HTTPRequest httpRequest(Poco::Net::HTTPRequest::HTTP_POST, path, Poco::Net::HTTPMessage::HTTP_1_1);
        const std::size_t length = std::strlen(request);
        httpRequest.setContentType(kTextXml);
        httpRequest.setContentLength(static_cast<std::streamsize>(length));
        session.sendRequest(httpRequest).write(request, static_cast<std::streamsize>(length));
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK)
            return CLOUDMSG_HTTP_STATUS;
        const std::string body = ReadBody(in);
        // A body of 65535 bytes still passes, and its NUL then takes the last byte of the caller's
        // 65536. The check must stay ahead of the copy.
        if (body.size() > CLOUDMSG_MAX_REPLY_BYTES)
            return CLOUDMSG_REPLY_TOO_LARGE;
        std::memcpy(reply, body.data(), body.size());
        reply[body.size()] = '\0';
        return CLOUDMSG_OK;
    } catch (const Poco::Net::ConnectionRefusedException&) {
        // The specific exceptions are caught before Poco::Exception, their base, which would
        // otherwise hide them.
        return CLOUDMSG_REFUSED;
    } catch (const Poco::TimeoutException&) {
        return CLOUDMSG_TIMED_OUT;
    } catch (const Poco::Net::NoMessageException&) {
        return CLOUDMSG_NO_REPLY;
    } catch (const Poco::Exception&) {
        return CLOUDMSG_NETWORK_ERROR;
    } catch (const std::exception&) {
        // Keeps other failures in the exchange, such as a failed allocation, from leaving through
        // the C interface.
        return CLOUDMSG_NETWORK_ERROR;
    }
}

} // namespace

extern "C" int initialize(void)
{
    const int result = FailRequested("initialize") ? CLOUDMSG_FAIL_REQUESTED : CLOUDMSG_OK;
    LogCall("initialize " + std::to_string(result));
    return result;
}

extern "C" int setup(int mode)
{
    const int result = FailRequested("setup") ? CLOUDMSG_FAIL_REQUESTED : CLOUDMSG_OK;
    LogCall("setup " + std::to_string(mode) + " " + std::to_string(result));
    return result;
}

extern "C" int dataSend(int kind, const char* url, const char* request, char* reply)
{
    int result = CLOUDMSG_OK;
    if (reply == nullptr || url == nullptr || request == nullptr) {
        result = CLOUDMSG_BAD_ARGUMENT;
    } else {
        // Done before anything can fail, so the caller finds an empty text after any failure past
        // the null check.
        reply[0] = '\0';
        result = FailRequested("dataSend") ? CLOUDMSG_FAIL_REQUESTED : Post(url, request, reply);
    }
    LogCall("dataSend " + std::to_string(kind) + " " + (url != nullptr ? url : "") + " " + std::to_string(result));
    return result;
}

extern "C" void destroy(void)
{
    LogCall("destroy");
}
