#include "http/http_request_assembler.h"

#include <Poco/Ascii.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/String.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarn {

namespace {

// The value of a hex digit, or -1.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A Content-Length value: plain decimal digits only (no sign, no blanks
// inside, no list). False when it is not such a number; a number beyond
// 64 bits gives the largest value.
bool ParseLength(const std::string& text, Poco::UInt64& value)
{
    if (text.empty())
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const Poco::UInt64 digit = static_cast<Poco::UInt64>(c - '0');
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return true;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A character of a method or a field name (RFC 9110 tchar).
bool IsTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c))
        return true;
    return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

} // namespace

HttpRequestAssembler::HttpRequestAssembler(std::size_t maxBody) : maxBody_(maxBody)
{
}

void HttpRequestAssembler::Reset()
{
    head_ = Poco::Net::HTTPRequest();
    headEnd_ = 0;
    scanned_ = 0;
    requestLine_ = false;
    unsupported_ = false;
    fields_ = 0;
    pos_ = 0;
    framing_ = Framing::None;
    length_ = 0;
    phase_ = ChunkPhase::Size;
    chunkLeft_ = 0;
    bodyEnd_ = 0;
    trailer_ = 0;
    keepAlive_ = false;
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

HttpRequestAssembler::Result HttpRequestAssembler::Scan(std::string& bytes, bool ended)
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
    for (;;) {
        const std::size_t line = LineEnd(bytes, scanned_);
        // The header would end beyond its limit, whether or not the end of
        // this line has arrived.
        if ((line == std::string::npos && size > kMaxHeadSize) || (line != std::string::npos && line > kMaxHeadSize))
            return Result::Bad;
        if (line == std::string::npos)
            return ended ? Result::Cut : Result::NeedMore;
        const std::size_t from = scanned_;
        std::size_t text = line - 1;
        if (text > from && bytes[text - 1] == '\r')
            --text;
        scanned_ = line;
        if (text == from) {
            // Empty lines before the request line are left over from an
            // earlier request; the first one after it ends the header.
            if (!requestLine_)
                continue;
            break;
        }
        if (std::memchr(bytes.data() + from, '\r', text - from) != nullptr ||
            std::memchr(bytes.data() + from, '\0', text - from) != nullptr)
            return Result::Bad;
        if (!(requestLine_ ? ReadField(bytes, from, text) : ReadRequestLine(bytes, from, text)))
            return Result::Bad;
        if (unsupported_)
            return Result::Unsupported;
        requestLine_ = true;
    }
    const Result framed = Frame();
    if (framed == Result::Bad)
        return framed;
    headEnd_ = scanned_;
    pos_ = headEnd_;
    bodyEnd_ = headEnd_;
    return framed;
}

bool HttpRequestAssembler::ReadRequestLine(const std::string& bytes, std::size_t from, std::size_t end)
{
    // method SP request-target SP HTTP-version, nothing around them.
    std::size_t at = from;
    while (at < end && IsTokenChar(bytes[at]))
        ++at;
    if (at == from || at == end || bytes[at] != ' ')
        return false;
    const std::string method(bytes, from, at - from);
    const std::size_t target = ++at;
    // No blank of any kind, which some reader could take for the gap before
    // the version; other odd bytes are the handler's to judge.
    while (at < end && !Poco::Ascii::isSpace(bytes[at]))
        ++at;
    if (at == target || at == end || bytes[at] != ' ')
        return false;
    const std::string uri(bytes, target, at - target);
    const std::size_t version = ++at;
    if (end - version != 8 || bytes.compare(version, 5, "HTTP/") != 0 || !IsDigit(bytes[version + 5]) ||
        bytes[version + 6] != '.' || !IsDigit(bytes[version + 7]))
        return false;
    head_.setMethod(method);
    head_.setURI(uri);
    // The answer and the handling follow the version taken here: 1.1 for
    // any later minor one, whose framing and keep-alive are those of 1.1.
    const char major = bytes[version + 5];
    const char minor = bytes[version + 7];
    unsupported_ = major != '1';
    head_.setVersion(minor == '0' ? Poco::Net::HTTPMessage::HTTP_1_0 : Poco::Net::HTTPMessage::HTTP_1_1);
    return true;
}

bool HttpRequestAssembler::ReadField(const std::string& bytes, std::size_t from, std::size_t end)
{
    // A token, the colon right after it, the value between optional blanks.
    // A line that starts with a blank would fold onto the field before it.
    std::size_t at = from;
    while (at < end && IsTokenChar(bytes[at]))
        ++at;
    if (at == from || at == end || bytes[at] != ':' || fields_ == kMaxFields)
        return false;
    std::size_t value = at + 1;
    while (value < end && IsBlank(bytes[value]))
        ++value;
    std::size_t valueEnd = end;
    while (valueEnd > value && IsBlank(bytes[valueEnd - 1]))
        --valueEnd;
    head_.add(std::string(bytes, from, at - from), std::string(bytes, value, valueEnd - value));
    ++fields_;
    return true;
}

HttpRequestAssembler::Result HttpRequestAssembler::Frame()
{
    bool hasLength = false;
    Poco::UInt64 length = 0;
    int encodings = 0;
    bool chunked = false;
    bool close = false;
    bool keepAlive = false;
    std::vector<std::string> options;
    // Values are taken as they stand: a control character around a number
    // or an encoding makes it another one.
    for (const auto& field : head_) {
        if (Poco::icompare(field.first, Poco::Net::HTTPMessage::CONTENT_LENGTH) == 0) {
            Poco::UInt64 value = 0;
            if (!ParseLength(field.second, value) || (hasLength && value != length))
                return Result::Bad;
            hasLength = true;
            length = value;
        } else if (Poco::icompare(field.first, Poco::Net::HTTPMessage::TRANSFER_ENCODING) == 0) {
            ++encodings;
            chunked = Poco::icompare(field.second, Poco::Net::HTTPMessage::CHUNKED_TRANSFER_ENCODING) == 0;
        } else if (Poco::icompare(field.first, Poco::Net::HTTPMessage::CONNECTION) == 0) {
            // A list, maybe over several fields: "keep-alive, close" closes.
            options.clear();
            Poco::Net::MessageHeader::splitElements(field.second, options);
            for (const std::string& option : options) {
                close = close || Poco::icompare(option, Poco::Net::HTTPMessage::CONNECTION_CLOSE) == 0;
                keepAlive = keepAlive || Poco::icompare(option, Poco::Net::HTTPMessage::CONNECTION_KEEP_ALIVE) == 0;
            }
        }
    }
    keepAlive_ = !close && (keepAlive || head_.getVersion() != Poco::Net::HTTPMessage::HTTP_1_0);
    // Only "chunked" alone is understood; with a length as well, two readers
    // could end the body at different places. An HTTP/1.0 client has no
    // transfer codings: a proxy or a smuggler wrote the field.
    if (encodings > 1 || (encodings == 1 && (!chunked || hasLength)))
        return Result::Bad;
    if (encodings != 0 && head_.getVersion() == Poco::Net::HTTPMessage::HTTP_1_0)
        return Result::Bad;
    if (chunked) {
        framing_ = Framing::Chunked;
    } else if (hasLength) {
        framing_ = Framing::Length;
        if (length > maxBody_)
            return Result::TooLarge;
        length_ = static_cast<std::size_t>(length);
    } else if (head_.getMethod() == Poco::Net::HTTPRequest::HTTP_POST) {
        // Kept from the first version of the server: such a body ends
        // with the client's input.
        framing_ = Framing::ToEnd;
    } else {
        framing_ = Framing::None;
    }
    return Result::NeedMore;
}

HttpRequestAssembler::Result HttpRequestAssembler::ScanChunks(std::string& bytes, bool ended)
{
    const Result result = ScanChunkLines(bytes);
    // What was read past the joined chunks is chunk lines: it goes, so that
    // the bytes hold the body once and the rest still to be read.
    if (pos_ > bodyEnd_) {
        bytes.erase(bodyEnd_, pos_ - bodyEnd_);
        pos_ = bodyEnd_;
    }
    if (result != Result::NeedMore)
        return result;
    return ended ? Result::Cut : Result::NeedMore;
}

HttpRequestAssembler::Result HttpRequestAssembler::ScanChunkLines(std::string& bytes)
{
    const std::size_t size = bytes.size();
    for (;;) {
        if (phase_ == ChunkPhase::Data) {
            const std::size_t take = std::min(chunkLeft_, size - pos_);
            if (bodyEnd_ != pos_)
                std::memmove(&bytes[bodyEnd_], &bytes[pos_], take);
            bodyEnd_ += take;
            pos_ += take;
            chunkLeft_ -= take;
            if (chunkLeft_ > 0)
                return Result::NeedMore;
            phase_ = ChunkPhase::DataEnd;
            continue;
        }
        if (phase_ == ChunkPhase::DataEnd) {
            // CR LF right after the data, nothing between.
            if ((pos_ < size && bytes[pos_] != '\r') || (pos_ + 1 < size && bytes[pos_ + 1] != '\n'))
                return Result::Bad;
            if (pos_ + 2 > size)
                return Result::NeedMore;
            pos_ += 2;
            phase_ = ChunkPhase::Size;
            continue;
        }
        // A size line or a trailer line; its limit holds before its end
        // arrives as well as after.
        const std::size_t end = LineEnd(bytes, pos_);
        std::size_t textEnd = end == std::string::npos ? size : end - 1;
        if (phase_ == ChunkPhase::Size ? textEnd - pos_ >= kMaxChunkLine
                                       : trailer_ + (textEnd - pos_) >= kMaxHeadSize)
            return Result::Bad;
        if (end == std::string::npos)
            return Result::NeedMore;
        if (textEnd > pos_ && bytes[textEnd - 1] == '\r')
            --textEnd;
        const std::size_t from = pos_;
        pos_ = end;
        if (phase_ == ChunkPhase::Trailer) {
            if (textEnd == from)
                return Result::Whole;
            trailer_ += end - from;
            continue;
        }
        const Result size = ChunkSize(bytes, from, textEnd);
        if (size != Result::NeedMore)
            return size;
    }
}

HttpRequestAssembler::Result HttpRequestAssembler::ChunkSize(const std::string& bytes, std::size_t from,
                                                             std::size_t end)
{
    // Plain hex digits, then blanks, an extension or nothing; no control
    // characters but tabs anywhere.
    std::size_t at = from;
    Poco::UInt64 chunk = 0;
    while (at < end && HexValue(bytes[at]) >= 0) {
        if (at - from == 16)
            return Result::Bad;
        chunk = chunk * 16 + static_cast<Poco::UInt64>(HexValue(bytes[at]));
        ++at;
    }
    if (at == from)
        return Result::Bad;
    while (at < end && (bytes[at] == ' ' || bytes[at] == '\t'))
        ++at;
    if (at < end && bytes[at] != ';')
        return Result::Bad;
    for (; at < end; ++at) {
        const unsigned char c = static_cast<unsigned char>(bytes[at]);
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return Result::Bad;
    }
    if (chunk == 0) {
        phase_ = ChunkPhase::Trailer;
        return Result::NeedMore;
    }
    if (chunk > maxBody_ - std::min(maxBody_, bodyEnd_ - headEnd_))
        return Result::TooLarge;
    chunkLeft_ = static_cast<std::size_t>(chunk);
    phase_ = ChunkPhase::Data;
    return Result::NeedMore;
}

std::string HttpRequestAssembler::TakeBody(std::string& bytes)
{
    std::string body;
    if (framing_ != Framing::None && pos_ > headEnd_) {
        if (pos_ == bytes.size() && pos_ - headEnd_ > kMaxHeadSize) {
            // A large body that ends the buffer moves instead of being copied.
            bytes.erase(0, headEnd_);
            body.swap(bytes);
            headEnd_ = 0;
            pos_ = 0;
            bodyEnd_ = 0;
        } else {
            body = bytes.substr(headEnd_, pos_ - headEnd_);
        }
    }
    return body;
}

} // namespace tarn
