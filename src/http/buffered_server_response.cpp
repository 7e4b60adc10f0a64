/*
 * Gathers an answer in memory in one of two ways, a stream the handler writes to or a buffer set
 * whole, and turns it into the bytes for the connection. Both ways mark the answer sent, and a
 * second attempt throws. TakeBytes then settles the length and joins header and body.
 */
#include "http/buffered_server_response.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/StreamCopier.h>

namespace tarn {

BufferedServerResponse::BufferedServerResponse(bool head) : head_(head)
{
}

std::ostream& BufferedServerResponse::send()
{
    if (sent_)
        throw Poco::IllegalStateException("the response was already sent");
    sent_ = true;
    streamed_ = true;
    return stream_;
}

void BufferedServerResponse::sendFile(const std::string& path, const std::string& mediaType)
{
    if (sent_)
        throw Poco::IllegalStateException("the response was already sent");
    // The file is read before anything is marked sent: one that cannot be opened throws and leaves
    // the response free for another answer.
    Poco::FileInputStream in(path);
    std::string body;
    Poco::StreamCopier::copyToString(in, body);
    setContentType(mediaType);
    sendBuffer(body.data(), body.size());
}

void BufferedServerResponse::sendBuffer(const void* buffer, std::size_t length)
{
    if (sent_)
        throw Poco::IllegalStateException("the response was already sent");
    sent_ = true;
    setContentLength64(static_cast<Poco::Int64>(length));
    if (length == 0)
        body_.clear();
    else
        body_.assign(static_cast<const char*>(buffer), length);
}

void BufferedServerResponse::redirect(const std::string& uri, HTTPStatus status)
{
    setStatusAndReason(status);
    set("Location", uri);
    sendBuffer(nullptr, 0);
}

void BufferedServerResponse::requireAuthentication(const std::string& realm)
{
    setStatusAndReason(HTTP_UNAUTHORIZED);
    set("WWW-Authenticate", "Basic realm=\"" + realm + "\"");
    sendBuffer(nullptr, 0);
}

std::string BufferedServerResponse::TakeBytes()
{
    if (!sent_)
        return std::string();
    if (streamed_) {
        body_ = stream_.str();
        std::ostringstream().swap(stream_);
        // The body goes out in one piece without chunk lines, so the header must not announce
        // chunks.
        if (getChunkedTransferEncoding())
            setChunkedTransferEncoding(false);
        if (!hasContentLength())
            setContentLength64(static_cast<Poco::Int64>(body_.size()));
    }
    std::ostringstream header;
    write(header);
    std::string bytes = header.str();
    // The header of a HEAD answer still tells the body's length.
    if (!head_)
        bytes += body_;
    std::string().swap(body_);
    return bytes;
}

} // namespace tarn
