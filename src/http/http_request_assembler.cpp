#include "http/http_request_assembler.h"

#include <Poco/Exception.h>
#include <Poco/MemoryStream.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <cstring>

namespace tarn {

HttpRequestAssembler::HttpRequestAssembler(std::size_t maxBody) : maxBody_(maxBody)
{
}

void HttpRequestAssembler::Reset()
{
    head_ = Poco::Net::HTTPRequest();
    headEnd_ = 0;
    scanned_ = 0;
    pos_ = 0;
    framing_ = Framing::None;
    length_ = 0;
    phase_ = ChunkPhase::Size;
    chunkLeft_ = 0;
    std::string().swap(chunked_);
}

std::size_t HttpRequestAssembler::LineEnd(const std::string& bytes, std::size_t from)
{
    if (from >= bytes.size())
        return std::string::npos;
    const void* found = std::memchr(bytes.data() + from, '\n', bytes.size() - from);
    if (found == nullptr)
        return std::string::npos;
    return static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) + 1;
}

HttpRequestAssembler::Result HttpRequestAssembler::Scan(const std::string& bytes, bool ended)
{
    if (!HasHead()) {
        const Result head = ScanHead(bytes, ended);
        if (!HasHead())
            return head;
        if (head != Result::NeedMore)
            return head;
    }
    const std::size_t size = bytes.size();
    switch (framing_) {
    case Framing::None:
        pos_ = headEnd_;
        return Result::Whole;
    case Framing::Length:
        if (size - headEnd_ >= length_) {
            pos_ = headEnd_ + length_;
            return Result::Whole;
        }
        pos_ = size;
        return ended ? Result::Cut : Result::NeedMore;
    case Framing::ToEnd:
        pos_ = size;
        if (size - headEnd_ > maxBody_)
            return Result::TooLarge;
        return ended ? Result::Whole : Result::NeedMore;
    case Framing::Chunked:
        return ScanChunks(bytes, ended);
    }
    return Result::Bad;
}

HttpRequestAssembler::Result HttpRequestAssembler::ScanHead(const std::string& bytes, bool ended)
{
    const std::size_t size = bytes.size();
    std::size_t at = scanned_;
    std::size_t end = 0;
    while (end == 0) {
        const std::size_t line = LineEnd(bytes, at);
        if (line == std::string::npos) {
            scanned_ = size;
            break;
        }
        // line is past a line feed; an empty line (LF or CR LF) may follow.
        if (line >= size) {
            scanned_ = line - 1;
            break;
        }
        if (bytes[line] == '\n') {
            end = line + 1;
        } else if (bytes[line] == '\r') {
            if (line + 1 >= size) {
                scanned_ = line - 1;
                break;
            }
            if (bytes[line + 1] == '\n')
                end = line + 2;
            else
                at = line;
        } else {
            at = line;
        }
    }
    if (end == 0) {
        if (size > kMaxHeadSize)
            return Result::Bad;
        return ended ? Result::Cut : Result::NeedMore;
    }
    if (end > kMaxHeadSize)
        return Result::Bad;
    try {
        Poco::MemoryInputStream in(bytes.data(), end);
        head_.read(in);
        if (head_.getChunkedTransferEncoding()) {
            framing_ = Framing::Chunked;
        } else if (head_.hasContentLength()) {
            const Poco::Int64 length = head_.getContentLength64();
            if (length < 0)
                return Result::Bad;
            framing_ = Framing::Length;
            headEnd_ = end;
            pos_ = end;
            if (static_cast<Poco::UInt64>(length) > maxBody_)
                return Result::TooLarge;
            length_ = static_cast<std::size_t>(length);
        } else if (head_.getMethod() == Poco::Net::HTTPRequest::HTTP_POST) {
            // Kept from the first version of the server: such a body ends
            // with the client's input.
            framing_ = Framing::ToEnd;
        } else {
            framing_ = Framing::None;
        }
    } catch (const Poco::Exception&) {
        return Result::Bad;
    }
    headEnd_ = end;
    pos_ = end;
    return Result::NeedMore;
}

HttpRequestAssembler::Result HttpRequestAssembler::ScanChunks(const std::string& bytes, bool ended)
{
    const std::size_t size = bytes.size();
    for (;;) {
        if (phase_ == ChunkPhase::Data) {
            const std::size_t take = std::min(chunkLeft_, size - pos_);
            chunked_.append(bytes, pos_, take);
            pos_ += take;
            chunkLeft_ -= take;
            if (chunkLeft_ > 0)
                break;
            phase_ = ChunkPhase::DataEnd;
            continue;
        }
        const std::size_t end = LineEnd(bytes, pos_);
        if (end == std::string::npos) {
            const std::size_t waiting = size - pos_;
            if ((phase_ == ChunkPhase::Size && waiting > kMaxChunkLine) ||
                (phase_ == ChunkPhase::DataEnd && waiting > 2) ||
                (phase_ == ChunkPhase::Trailer && waiting > kMaxHeadSize))
                return Result::Bad;
            break;
        }
        std::string line = bytes.substr(pos_, end - pos_);
        pos_ = end;
        Poco::trimInPlace(line);
        if (phase_ == ChunkPhase::DataEnd) {
            if (!line.empty())
                return Result::Bad;
            phase_ = ChunkPhase::Size;
        } else if (phase_ == ChunkPhase::Trailer) {
            if (line.empty())
                return Result::Whole;
        } else {
            const std::size_t extension = line.find(';');
            if (extension != std::string::npos)
                line = Poco::trim(line.substr(0, extension));
            Poco::UInt64 chunk = 0;
            if (line.empty() || line.size() > 16 || !Poco::NumberParser::tryParseHex64(line, chunk))
                return Result::Bad;
            if (chunk == 0) {
                phase_ = ChunkPhase::Trailer;
            } else {
                if (chunk > maxBody_ - std::min(maxBody_, chunked_.size()))
                    return Result::TooLarge;
                chunkLeft_ = static_cast<std::size_t>(chunk);
                phase_ = ChunkPhase::Data;
            }
        }
    }
    return ended ? Result::Cut : Result::NeedMore;
}

std::string HttpRequestAssembler::TakeBody(std::string& bytes)
{
    std::string body;
    if (framing_ == Framing::Chunked) {
        body.swap(chunked_);
    } else if (framing_ != Framing::None && pos_ > headEnd_) {
        if (pos_ == bytes.size() && pos_ - headEnd_ > kMaxHeadSize) {
            // A large body that ends the buffer moves instead of being copied.
            bytes.erase(0, headEnd_);
            body.swap(bytes);
            headEnd_ = 0;
            pos_ = 0;
        } else {
            body = bytes.substr(headEnd_, pos_ - headEnd_);
        }
    }
    return body;
}

} // namespace tarn
