#pragma once

#include <Poco/Net/HTTPRequestHandler.h>

#include <cstddef>
#include <string>

namespace tarn {

// Serves one request of the local server: a POST carries a command request
// and is answered with the executor's reply, a GET of a few fixed paths runs
// a maintenance action or returns a page. Every answer of a GET or POST has
// status 200. Holds nothing.
class MyHttpRequestHandler : public Poco::Net::HTTPRequestHandler
{
public:
    static const std::string kUnknownRequest;         // "Unknown Request"
    static const std::string kSuccess;                // "SUCCESS"
    static const std::string kFailure;                // "FAILURE"
    static const std::string kLogFlushSuccess;        // "Log flush success."
    static const std::string kDefaultSettingNotFound; // "Default SystemSetting.xml not found."
    static const std::string kBodyTooLarge;           // "Request body too large."
    static const std::string kBodyIncomplete;         // "Request body incomplete."
    // The largest POST body read; a larger one is refused unread. Twice the
    // plant settings of four full RS485 lines, far above any device
    // definition.
    static constexpr std::size_t kMaxBodySize = 2 * 1024 * 1024;

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

    // The answer to a GET of the URI, without the final new line.
    std::string AnswerGet(const std::string& uri);
    // "/ChangeLogLevel" with the level as its last character.
    std::string ChangeLogLevel(const std::string& path);
    // "/ChangeLoggerSetting/" key "/" value.
    std::string ChangeLoggerSetting(const std::string& path);
    // The settings page.
    std::string GetLoggerSettings();
    // Puts the default plant settings in force through the settings-edit
    // command; its reply, or a message when there are no defaults.
    std::string ResetLogger();

    // Answers a POST whose body is refused (too large, or not whole) with a
    // failure reply and ends the connection; the command is not run.
    static void SendRefusal(Poco::Net::HTTPServerResponse& response, const std::string& message);

    // True for a key that no client may change: it names a program the
    // logger runs or a file of the box outside the data home.
    static bool IsProtectedSetting(const std::string& key);

private:
    void HandleGet(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void HandlePost(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    // The command's reply as the answer.
    static void SendReply(Poco::Net::HTTPServerResponse& response, const std::string& reply);
    // The body up to its first NUL; the empty text when it is whole, else
    // the reason for refusing it (larger than the cap, or not whole).
    static std::string ReadBody(Poco::Net::HTTPServerRequest& request, std::string& text);
    // Ends the text at its first NUL; the empty text (nothing refused).
    static std::string CutAtNul(std::string& text);
};

} // namespace tarn
