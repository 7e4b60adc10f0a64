/*
 * Presents a request already held in memory as a Poco server request, its body read in place
 * through a stream over the string.
 */
#include "http/buffered_server_request.h"

#include <utility>

namespace tarn {

BufferedServerRequest::BufferedServerRequest(const Poco::Net::HTTPRequest& head, std::string body,
                                             Poco::Net::HTTPServerResponse& response,
                                             const Poco::Net::SocketAddress& client,
                                             const Poco::Net::SocketAddress& server,
                                             const Poco::Net::HTTPServerParams& params)
    : body_(std::move(body)),
      stream_(body_.data(), body_.size()),
      response_(response),
      client_(client),
      server_(server),
      params_(params)
{
    Poco::Net::HTTPRequest::operator=(head);
}

std::string BufferedServerRequest::TakeBody()
{
    // The stream points into body_'s memory, which the swap gives away: ending it first keeps a
    // later read off those bytes.
    stream_.setstate(std::ios::eofbit | std::ios::failbit);
    std::string body;
    body.swap(body_);
    return body;
}

} // namespace tarn
