#pragma once

#include <Poco/Net/HTTPRequest.h>

#include <cstddef>
#include <string>

namespace tarn {

// Finds one whole HTTP request in the bytes a connection has received so
// far, without blocking and without looking at a byte twice: the header up
// to its empty line, then the body by its Content-Length, by its chunks, or
// (a POST with neither) up to the end of the client's input. Used by the
// local server's reading stage, which hands a request to a worker only once
// it is whole.
//
// The header is read once, line by line as its lines arrive, by the strict
// grammar of HTTP/1.1: a request line of a method, a target and a version
// each one blank apart, then fields of a token name, a colon and a value.
// Whatever another reader could take another way is refused rather than
// guessed at: a blank before the colon, a line without one, a folded line,
// a bare CR or a NUL anywhere. Only HTTP/1.x is spoken: a later minor
// version is taken as 1.1, the highest known, and any other major version
// ends the connection once its request line is read.
//
// The same bytes give the same result however they are split between
// calls: each limit holds whether or not the end of its line has arrived,
// and a framing that two readers could take differently (Content-Length
// with Transfer-Encoding, two different lengths, sizes that are not plain
// numbers, any Transfer-Encoding from an HTTP/1.0 client, which cannot
// know it) is refused. Chunks are joined in place, so that the body is held
// once, right after the header, as a Content-Length body is.
class HttpRequestAssembler
{
public:
    enum class Result
    {
        NeedMore, // not whole yet
        Whole,    // Head() and TakeBody() hold the request
        Bad,      // the header cannot be read, or is too long
        TooLarge, // the body is longer than the cap; the rest is not read
        Cut,      // the input ended before the request was whole
        Unsupported, // an HTTP version other than 1.x; the rest is not read
    };

    static constexpr std::size_t kMaxHeadSize = 64 * 1024;
    // As many as the HTTP library's own header reader takes.
    static constexpr std::size_t kMaxFields = 100;
    static constexpr std::size_t kMaxChunkLine = 1024;

    explicit HttpRequestAssembler(std::size_t maxBody);

    // Goes on from where the last call stopped; `ended` tells that the client
    // sends nothing more. The caller only appends to the bytes between calls;
    // the chunk lines of a chunked body are taken out of them. After Whole
    // the caller drops Consumed() bytes from the front and calls Reset before
    // the next request.
    Result Scan(std::string& bytes, bool ended);

    bool HasHead() const { return headEnd_ != 0; }
    const Poco::Net::HTTPRequest& Head() const { return head_; }
    // True when the client waits for "100 Continue" before its body.
    // An HTTP/1.0 client cannot ask for it: the header is ignored.
    bool ExpectsContinue() const
    {
        return HasHead() && head_.getVersion() == Poco::Net::HTTPMessage::HTTP_1_1 && head_.getExpectContinue();
    }
    // Whether the connection may go on after the answer, by every option of
    // every Connection field: over HTTP/1.1 unless one is "close", over
    // HTTP/1.0 only when one is "keep-alive" and none is "close".
    bool KeepAlive() const { return keepAlive_; }
    // The body (chunks joined); valid after Whole. A large body at the end of
    // the bytes is moved out of them, and Consumed tells what is left to drop.
    std::string TakeBody(std::string& bytes);
    // The bytes of the buffer that belong to this request.
    std::size_t Consumed() const { return pos_; }
    // Once the head is read: the bytes the whole request will take when its
    // length is declared, else 0.
    std::size_t Expected() const { return framing_ == Framing::Length ? headEnd_ + length_ : 0; }
    void Reset();

private:
    enum class Framing
    {
        None,
        Length,
        Chunked,
        ToEnd,
    };
    enum class ChunkPhase
    {
        Size,
        Data,
        DataEnd,
        Trailer,
    };

    Result ScanHead(const std::string& bytes, bool ended);
    // Read one line of the header [from, end), without its line end, into
    // head_; false when it is not what the grammar allows there.
    bool ReadRequestLine(const std::string& bytes, std::size_t from, std::size_t end);
    bool ReadField(const std::string& bytes, std::size_t from, std::size_t end);
    // Sets the framing from the header just read; Bad when it is ambiguous.
    Result Frame();
    Result ScanChunks(std::string& bytes, bool ended);
    Result ScanChunkLines(std::string& bytes);
    // Reads the size line [from, end) without its line end.
    Result ChunkSize(const std::string& bytes, std::size_t from, std::size_t end);
    // The end of the line that starts at from, past its line feed, or npos.
    static std::size_t LineEnd(const std::string& bytes, std::size_t from);

    const std::size_t maxBody_;
    Poco::Net::HTTPRequest head_;
    std::size_t headEnd_ = 0;   // past the header's empty line
    std::size_t scanned_ = 0;   // the start of the next header line to read
    bool requestLine_ = false;  // the request line has been read
    bool unsupported_ = false;  // its major version is not 1
    std::size_t fields_ = 0;    // the fields read so far
    std::size_t pos_ = 0;       // the end of what belongs to the request
    std::size_t bodyEnd_ = 0;   // the end of the joined chunks
    Framing framing_ = Framing::None;
    std::size_t length_ = 0;
    ChunkPhase phase_ = ChunkPhase::Size;
    std::size_t chunkLeft_ = 0;
    std::size_t trailer_ = 0;   // the bytes of the trailer lines so far
    bool keepAlive_ = false;
};

} // namespace tarn
