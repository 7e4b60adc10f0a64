/*
 * Sends one request at a time over UDP and matches the datagrams that come back against it.
 * hostApp_client drives an exchange: hostApp_run opens the socket, el_host_send builds and sends
 * the frame, and el_host_recv waits for a matching reply. A search goes on to hostApp_allsearch,
 * which asks every recorded node for its objects, their property maps and then the mapped values.
 * The steps share one HostState, where el_host_send leaves the frame, the destination and the send
 * time that the receive side compares with, so a send has to come before its receive.
 */
#include "echonet/el_host_app.h"

#include <arpa/inet.h>
#include <poll.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/constants.h"
#include "common/string_util.h"
#include "echonet/middleware/device_class_table.h"
#include "echonet/middleware/ether.h"
#include "echonet/middleware/local_field.h"
#include "echonet/middleware/local_object.h"
#include "echonet/middleware/mid_frame.h"
#include "echonet/middleware/mid_result.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

using Clock = std::chrono::steady_clock;

const std::string kTag = "ElHost";

// Receive buffers and the request frame have the size of a kept frame, which lets Keep copy a
// whole buffer with one memcpy.
constexpr size_t kBufferSize = ElHostFrame::kSize;
constexpr uint8_t kEpcVersion = 0x82;
constexpr uint8_t kEpcGetMap = 0x9F;
constexpr uint8_t kEpcInstanceListNotice = 0xD5;
// A property map in bitmap form: the count and 16 bytes.
constexpr size_t kBitmapMapSize = 17;
constexpr size_t kEojSize = 3;

// State shared by all functions here. The request fields describe a single request, so a second
// exchange started before the first ends would overwrite what the first one's replies are matched
// against.
struct HostState
{
    ElHostNetwork network;
    // Transaction number for the next request; as 16 bits it goes from 65535 back to 0.
    uint16_t counter = 0;
    // The last request sent; replies are matched against it.
    unsigned char sent[kBufferSize] = {};
    // Where it went, and when: the reply's deadline counts from the send.
    std::string destination;
    // A steady clock keeps the deadline unaffected when the system time is set.
    Clock::time_point sentAt;
    // Nodes found by the current search; hostApp_client empties the list before and after its
    // work.
    std::vector<RemoteObject> remotes;
};

// The local static is built on first use, so it doesn't depend on the initialization order of
// other files. Access to its fields isn't locked here.
HostState& State()
{
    static HostState state;
    return state;
}

void Log(const std::string& message)
{
    LoggerLog::Debug(kTag, message);
}

// Six lower-case hex digits of an EOJ in frame order.
std::string EojText(uint32_t eoj)
{
    unsigned char bytes[kEojSize];
    MidPutEoj(bytes, eoj);
    return StringUtil::BytesToHex(bytes, sizeof bytes);
}

std::string EpcText(uint8_t epc)
{
    return StringUtil::BytesToHex(&epc, 1);
}

// The text is what inet_ntop writes, and IsReply and KnownAddress compare it as a string. A
// destination must therefore be given in the same plain dotted-decimal form to match its own
// reply. Empty when the conversion fails.
std::string SenderText(const EtherContext& ctx)
{
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &ctx.lastSender.sin_addr, text, sizeof text) == nullptr) {
        return "";
    }
    return text;
}

bool IsNodeProfileClass(uint32_t eoj)
{
    return MidClassOf(eoj) == kMidClassNodeProfile;
}

// The object asked by the last request: a node profile answers for any of
// its instances, any other object must be the one asked.
bool IsObjectAsked(uint32_t seoj)
{
    const uint32_t asked = MidGetEoj(State().sent + kMidOffsetDeoj);
    return IsNodeProfileClass(asked) ? IsNodeProfileClass(seoj) : seoj == asked;
}

// Waits for the next datagram until deadline: 1 with its length, 0 when the
// deadline passed, -1 on a failure (errno kept).
int ReceiveUntil(EtherContext* ctx, Clock::time_point deadline, unsigned char* buffer, int* length,
                 const std::string& waitLine, const std::string& receiveLine)
{
    // The cast drops fractions, so less than one millisecond left counts as the deadline having
    // passed. The remaining time is worked out on each call, which keeps unrelated datagrams from
    // prolonging the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return 0;
    }
    pollfd readable{ctx->socket, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left));
    // A poll interrupted by a signal also ends here as a failure; the wait isn't resumed.
    if (ready < 0) {
        Log(waitLine + std::to_string(errno) + ")");
        return -1;
    }
    if (ready == 0) {
        return 0;
    }
    // Clears what an earlier, longer datagram left, since Keep copies the whole buffer and not
    // just the received length.
    memset(buffer, 0, kBufferSize);
    *length = ether_recv(ctx, buffer, kBufferSize);
    if (*length < 0) {
        Log(receiveLine + std::to_string(errno) + ")");
        return -1;
    }
    return 1;
}

// Valid only after a successful el_host_send, which sets sentAt. With a replyTimeoutMs of 2000,
// waiting that starts 300 ms after the send has about 1700 ms left.
Clock::time_point Deadline()
{
    return State().sentAt + std::chrono::milliseconds(State().network.replyTimeoutMs);
}

// A reply to the last request that came from where it went and from the
// object asked; anything else is passed over.
bool IsReply(const EtherContext& ctx, const unsigned char* frame, int length, bool anySender)
{
    // The frame is compared with the stored request first, so the object and address checks below
    // deal only with frames that already fit it.
    if (MidRecvDeviceChk(static_cast<size_t>(length), frame, State().sent) != kMidOk) {
        return false;
    }
    const int32_t seoj = MidGetFrameSeoj(frame, static_cast<size_t>(length));
    if (seoj < 0 || !IsObjectAsked(static_cast<uint32_t>(seoj))) {
        Log("el_host_recv: reply of another object ignored. [" + EojText(static_cast<uint32_t>(seoj)) + "]");
        return false;
    }
    // A search takes any sender: its request can go to the multicast group, while the replies come
    // from the nodes' own addresses, which never equal the group's.
    if (!anySender && SenderText(ctx) != State().destination) {
        Log("el_host_recv: reply from another address ignored. [" + SenderText(ctx) + "]");
        return false;
    }
    return true;
}

// Appends a copy of the frame with its sender to the caller's list; a null list means the caller
// doesn't want the frames. The length is stored separately because the data is copied at full
// buffer size, zero filled past the end.
void Keep(const ElHostFrameList& frames, const EtherContext& ctx, const unsigned char* buffer, int length)
{
    if (!frames) {
        return;
    }
    auto frame = std::make_shared<ElHostFrame>();
    frame->address = SenderText(ctx);
    frame->port = ntohs(ctx.lastSender.sin_port);
    frame->length = static_cast<size_t>(length);
    memcpy(frame->data.data(), buffer, kBufferSize);
    frames->push_back(frame);
}

// The address alone identifies a node, so a second reply from one address is a duplicate even when
// its port differs.
bool KnownAddress(const std::string& address)
{
    for (const RemoteObject& remote : State().remotes) {
        if (address == remote.address) {
            return true;
        }
    }
    return false;
}

// A node's search reply: recorded once per address, at most
// kElHostMaxRemoteObjects; true when recorded.
bool RecordNode(EtherContext* ctx, const unsigned char* buffer, int length, const std::vector<uint8_t>& getCodes,
                uint16_t port)
{
    const std::string sender = SenderText(*ctx);
    if (KnownAddress(sender)) {
        Log("el_host_recv: node already recorded. [" + sender + "]");
        return false;
    }
    if (State().remotes.size() >= kElHostMaxRemoteObjects) {
        Log("remote object alloc error!");
        return false;
    }
    // Built in a local record and pushed only after it was filled without error, so a failed reply
    // leaves no half-filled node for hostApp_allsearch to ask.
    RemoteObject record{};
    if (el_host_set_remote_object(ctx, buffer, static_cast<size_t>(length), getCodes, port, &record) != 0) {
        Log("remote object set error!");
        return false;
    }
    State().remotes.push_back(record);
    return true;
}

// The two services by which a node answers that it didn't accept a write; el_host_recv stops
// waiting on them.
bool IsRefusal(uint8_t esv)
{
    return esv == kMidEsvSetISna || esv == kMidEsvSetCSna;
}

// One field as a whole number that fits width bytes (signed ones may be
// negative). Decimal, "0x" hexadecimal and leading-zero octal.
bool ParseField(const std::string& field, size_t width, bool isSigned, uint64_t* value)
{
    const std::string text = StringUtil::Trim(field);
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    // strtoull would itself skip blanks and take a sign, so the first character after the optional
    // minus has to be a digit or hex letter. This turns away "--5" and "+5". A leading letter such
    // as in "ff" passes here but fails below, because base 0 needs the "0x".
    if (digits.empty() || !isxdigit(static_cast<unsigned char>(digits[0])) || (negative && !isSigned)) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long number = strtoull(digits.c_str(), &end, 0);
    // The whole text must be consumed: "12x" fails, and so does "08", where octal parsing stops at
    // the 8. errno catches numbers beyond 64 bits, which is why it is cleared before the call.
    if (errno != 0 || end == nullptr || *end != '\0') {
        return false;
    }
    const unsigned bits = static_cast<unsigned>(8 * width);
    // Shifting a 64-bit value by 64 is undefined, so the full width gets its own case. A width of
    // 2 gives 65535.
    const uint64_t unsignedMax = bits >= 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
    if (negative) {
        // The lowest value is -2^(bits-1), so one byte takes -128 but not -129. The line below
        // forms the two's complement and cuts it to the width: "-2" in one byte becomes 0xFE.
        if (number > (uint64_t{1} << (bits - 1))) {
            return false;
        }
        *value = (~static_cast<uint64_t>(number) + 1) & unsignedMax;
        return true;
    }
    // Compared with the unsigned maximum for signed fields too, so "0xFFFF" can be given as the
    // bit pattern of a two-byte signed field.
    if (number > unsignedMax) {
        return false;
    }
    *value = number;
    return true;
}

int WrongValue(const std::string& field)
{
    Log("Wrong value \"" + field + "\".");
    return -1;
}

// Splits at commas and keeps empty fields, which ParseField later rejects, so "1,,2" isn't taken
// as two values. With skipLineStarts a field that begins with a line break is dropped whole:
// "1,2," followed by a newline gives just "1" and "2".
std::vector<std::string> Fields(const std::string& text, bool skipLineStarts)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string field = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!(skipLineStarts && !field.empty() && (field[0] == '\r' || field[0] == '\n'))) {
            fields.push_back(field);
        }
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// The byte width of each field a value of the record's type takes, in
// order; empty for a type that makes no bytes.
std::vector<size_t> FieldWidths(const PropertyAnalysisRecord& record)
{
    // Seven bytes in six fields, also used as the head of the two longer date types below.
    const std::vector<size_t> dateTime = {2, 1, 1, 1, 1, 1};
    std::vector<size_t> widths;
    switch (record.type) {
    case kMidTypeU8:
    case kMidTypeBytes: widths.assign(record.count, 1); break;
    case kMidTypeS16:
    case kMidTypeU16: widths.assign(record.count, 2); break;
    case kMidTypeS32:
    case kMidTypeU32: widths.assign(record.count, 4); break;
    case kMidTypeUnitU32: widths = {1, 4}; break;
    case kMidTypeDayHistory:
        // One two-byte field followed by 48 four-byte ones, 194 bytes in all.
        widths.assign(49, 4);
        widths[0] = 2;
        break;
    case kMidTypeDateTimeU32:
        widths = dateTime;
        widths.push_back(4);
        break;
    case kMidTypeDateTimeHistory:
        widths = dateTime;
        // The seven date bytes and 24 four-byte fields make 103 bytes.
        widths.insert(widths.end(), 24, 4);
        break;
    case kMidTypeDateTime: widths = dateTime; break;
    default: break;
    }
    return widths;
}

// "0x" followed by hex digits: their bytes, a leading 0 added to an odd
// count. 0 or -1 as el_host_set_default_property.
int HexBytes(const std::string& text, const PropertyAnalysisRecord& record, uint8_t* size, unsigned char* data)
{
    // Drops the "0x", which the caller has already checked for. An odd count is padded on the left
    // so the number keeps its value: "0x123" becomes the bytes 01 23.
    std::string digits = text.substr(2);
    if (digits.length() % 2 != 0) {
        digits = "0" + digits;
    }
    const size_t bytes = digits.length() / 2;
    // Tested before any byte is written: the digits must fit both the value buffer and the
    // property's own maximum, and a bare "0x" is wrong. The character test is needed because
    // strtoul below would quietly stop at a bad digit.
    if (digits.empty() || digits.length() > 2 * kMidValueSize || bytes > record.maxSize ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return WrongValue(text);
    }
    for (size_t i = 0; i < bytes; ++i) {
        data[i] = static_cast<unsigned char>(strtoul(digits.substr(2 * i, 2).c_str(), nullptr, 16));
    }
    *size = static_cast<uint8_t>(record.type == kMidTypeBytes ? bytes : record.maxSize);
    return 0;
}

// Sends one request to the record's node and waits for its reply into
// buffer (kBufferSize bytes): 0, -1, or -2 on time-out. The lines start
// with the calling function's name.
int AskNode(EtherContext* ctx, const RemoteObject& record, uint32_t deoj, uint8_t esv,
            const std::vector<uint8_t>& codes, const std::string& function, unsigned char* buffer, size_t* received)
{
    if (el_host_send(ctx, record.address, record.port, deoj, esv, codes, {}) != 0) {
        Log("<" + function + ">:send error!");
        return -1;
    }
    // Taken once for the whole loop, so frames that are passed over use up the same waiting time
    // instead of starting it afresh.
    const Clock::time_point deadline = Deadline();
    for (;;) {
        int length = 0;
        const int got = ReceiveUntil(ctx, deadline, buffer, &length, function + ": select() error.(",
                                     function + ": ether_recv() error.(");
        if (got <= 0) {
            return got < 0 ? -1 : -2;
        }
        if (IsReply(*ctx, buffer, length, false)) {
            *received = static_cast<size_t>(length);
            return 0;
        }
    }
}

} // namespace

// Gives direct access to the shared settings. el_host_context reads the port and interface when a
// context is made, and Deadline reads the time-out at the start of each wait.
ElHostNetwork& el_host_network()
{
    return State().network;
}

// A reference to the live counter, so assigning to it sets the number the next request carries.
uint16_t& el_host_transaction_counter()
{
    return State().counter;
}

std::vector<RemoteObject>& el_host_remote_objects()
{
    return State().remotes;
}

// Makes a separate context for each caller, who then opens and closes it; the sender of the last
// datagram is kept in it, not in the shared state.
EtherContext el_host_context()
{
    EtherContext ctx;
    ctx.localPort = State().network.localPort;
    ctx.interfaceAddress = State().network.interfaceAddress;
    return ctx;
}

// Sets up the local objects, runs the exchange and, for a successful search, goes on to read the
// nodes found. The result is that of the first exchange alone, so a node that fails in the later
// walk doesn't turn a successful search into a failure.
int hostApp_client(EtherContext* ctx, const char* destination, uint16_t port, uint32_t deoj, uint8_t esv,
                   const std::vector<uint8_t>& getCodes, const std::vector<ElHostSetEntry>& setEntries, int flags,
                   const ElHostFrameList& frames)
{
    if (MidSetDefaultNodeProfile() != kMidOk) {
        Log("MidSetDefaultNodeProfile call Error!");
        return -1;
    }
    if (MidSetDefaultDeviceObject(0) != kMidOk) {
        Log("MidSetDefaultDeviceObject call Error!");
        return -1;
    }
    State().remotes.clear();
    const int result = hostApp_run(ctx, destination, port, deoj, esv, getCodes, setEntries, flags, frames);
    // hostApp_run has closed its socket by now; the walk opens one of its own for each node.
    if (result == 0 && (flags & kElHostSearch) != 0) {
        hostApp_allsearch(frames);
    }
    State().remotes.clear();
    return result;
}

// One request and its reply on one socket. A time-out is told apart from other failures only in
// the log; the caller gets -1 for both.
int hostApp_run(EtherContext* ctx, const char* destination, uint16_t port, uint32_t deoj, uint8_t esv,
                const std::vector<uint8_t>& getCodes, const std::vector<ElHostSetEntry>& setEntries, int flags,
                const ElHostFrameList& frames)
{
    int result = -1;
    if (ether_open(ctx) != 0) {
        Log("<hostApp_run>ether_open() error.");
    } else if (el_host_send(ctx, destination, port, deoj, esv, getCodes, setEntries) != 0) {
        Log("<hostApp_run>:hostAppSend() error.");
    } else {
        // Reply checking needs just the codes of the entries written, not their values.
        std::vector<uint8_t> setCodes;
        for (const ElHostSetEntry& entry : setEntries) {
            setCodes.push_back(entry.epc);
        }
        const int received = el_host_recv(ctx, getCodes, setCodes, flags, port, frames);
        if (received == 0) {
            result = 0;
        } else if (received == -2) {
            Log("<hostApp_run>:el_host_recv() error Timeout.");
        } else {
            Log("<hostApp_run>:el_host_recv() error error.");
        }
    }
    // Reached on every path, also after a failed open or send. A failed close is logged but leaves
    // the exchange's result as it was.
    if (ether_close(ctx) != 0) {
        Log("<hostApp>:ether_close() error.");
    }
    return result;
}

int el_host_send(EtherContext* ctx, const char* destination, uint16_t port, uint32_t deoj, uint8_t esv,
                 const std::vector<uint8_t>& getCodes, const std::vector<ElHostSetEntry>& setEntries)
{
    HostState& state = State();
    memset(state.sent, 0, sizeof state.sent);
    std::vector<uint8_t> setCodes;
    std::vector<uint8_t> setSizes;
    // MidCreateRequest gets all values in one block with a fixed stride of kMidValueSize: entry 2
    // starts at 2 * kMidValueSize however short entries 0 and 1 are, with the real sizes in
    // setSizes.
    std::vector<unsigned char> setData(setEntries.size() * kMidValueSize);
    for (size_t i = 0; i < setEntries.size(); ++i) {
        setCodes.push_back(setEntries[i].epc);
        setSizes.push_back(setEntries[i].size);
        memcpy(setData.data() + i * kMidValueSize, setEntries[i].data, kMidValueSize);
    }
    uint16_t length = 0;
    const int built = MidCreateRequest(
        state.counter, kMidNodeProfileEoj, deoj, esv, getCodes.size(), getCodes.data(), setEntries.size(),
        setCodes.data(), setSizes.data(), setData.data(), state.sent, sizeof state.sent, &length);
    if (built != kMidOk) {
        Log("<el_host_send>:MidCreateRequest Error. [ret=" + std::to_string(built) + "]");
        return -1;
    }
    // Advanced once the frame is built, even if sending it then fails, so the number isn't used
    // again for the next request.
    ++state.counter;
    const int sent = ether_send(ctx, state.sent, length, destination, port);
    if (sent < 0) {
        Log("<el_host_send>:ether_send. Error [ret=" + std::to_string(sent) + "]");
        return -1;
    }
    // Recorded after the send succeeded. A null destination is noted as the multicast group; the
    // time taken here starts the reply's deadline.
    state.destination = destination != nullptr ? destination : kEchonetMulticastGroup;
    state.sentAt = Clock::now();
    return 0;
}

// Returns 0, -1 on a failure or refusal, or -2 when nothing fitting came in time. A plain request
// ends at its first accepted reply, but a search keeps listening until the deadline and so takes
// the full time-out.
int el_host_recv(EtherContext* ctx, const std::vector<uint8_t>& getCodes, const std::vector<uint8_t>& setCodes,
                 int flags, uint16_t port, const ElHostFrameList& frames)
{
    const bool search = (flags & kElHostSearch) != 0;
    const Clock::time_point deadline = Deadline();
    unsigned char buffer[kBufferSize];
    bool recorded = false;
    for (;;) {
        int length = 0;
        const int got = ReceiveUntil(ctx, deadline, buffer, &length, "el_host_recv: ether_recv() error.(",
                                     "el_host_recv: ether_recv() error.(");
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            // Running out of time is the normal end of a search, and counts as success once a node
            // was recorded.
            return recorded ? 0 : -2;
        }
        if (MidRecvDeviceChk(static_cast<size_t>(length), buffer, State().sent) != kMidOk) {
            // The host's own request looped back is no news.
            if (MidGetFrameSeoj(buffer, static_cast<size_t>(length)) != static_cast<int32_t>(kMidNodeProfileEoj)) {
                Log("el_host_recv: MidRecvDeviceChk error.(" + std::to_string(errno) + ")");
            }
            continue;
        }
        if (!IsReply(*ctx, buffer, length, search)) {
            continue;
        }
        if (search) {
            // Every node answering in time counts, not only the first.
            if (RecordNode(ctx, buffer, length, getCodes, port)) {
                Keep(frames, *ctx, buffer, length);
                recorded = true;
            }
            continue;
        }
        if (el_host_responce(nullptr, buffer, static_cast<size_t>(length), getCodes, setCodes) == 0) {
            Keep(frames, *ctx, buffer, length);
            return 0;
        }
        Log("Recv Search Data Error! Timeout");
        // A refusal is the node's final answer, so waiting longer would gain nothing. After other
        // unsuccessful replies the loop goes on until the deadline.
        if (IsRefusal(buffer[kMidOffsetEsv])) {
            return -1;
        }
    }
}

// Judges a reply by its service: the four write-related ones listed below are checked code by
// code, while a reply with any other service, such as one to a read, counts as success without
// looking at its properties.
int el_host_responce(RemoteObject*, const unsigned char* frame, size_t length, const std::vector<uint8_t>&,
                     const std::vector<uint8_t>& setCodes)
{
    const uint8_t esv = frame[kMidOffsetEsv];
    if (esv != kMidEsvSetRes && esv != kMidEsvSetISna && esv != kMidEsvSetCSna && esv != kMidEsvInfcRes) {
        return 0;
    }
    const int result = el_host_write_result(frame, length, setCodes, false);
    if (result != 0) {
        Log("<el_host_responce>: hostAppWriteResult() Error [ret=" + std::to_string(result) + "]");
    }
    return result;
}

// Checks the written codes one by one and stops at the first one not accepted. With quiet set,
// such a code is neither logged nor returned as an error. A missing analysis table fails even
// then, because without it no code can be looked up.
int el_host_write_result(const unsigned char* frame, size_t length, const std::vector<uint8_t>& setCodes,
                         bool quiet)
{
    if (frame == nullptr || length < kMidFrameHeaderSize) {
        return -1;
    }
    // The object whose tables are used stands in the destination field for this one service, and
    // in the source field for all others.
    const size_t objectAt = frame[kMidOffsetEsv] == kMidEsvInfcRes ? kMidOffsetDeoj : kMidOffsetSeoj;
    const uint32_t object = MidGetEoj(frame + objectAt);
    const PropertyAnalysisRecord* table = nullptr;
    const int found = MidGetAnalysisTable(object, &table);
    if (found != kMidOk) {
        Log("<el_host_write_result>:invalid recv SEOJ code [" + EojText(object) + "]");
        return found;
    }
    const PropertyNameRecord* names = nullptr;
    if (MidFindNameTable(object, &names) != kMidOk) {
        Log("<el_host_write_result>:find name table error  eoj[" + EojText(object) + "]");
        // Names serve the log lines, so without a name table the check goes on with an empty
        // prefix.
        names = nullptr;
    }
    for (const uint8_t epc : setCodes) {
        const PropertyAnalysisRecord* record = nullptr;
        // Codes the object's table doesn't know are skipped and have no effect on the result.
        if (MidFindAnalysisRecord(object, epc, 0, table, &record) != kMidOk) {
            continue;
        }
        std::string prefix;
        if (names != nullptr) {
            const PropertyNameRecord* name = nullptr;
            if (MidFindPropertyName(epc, names, &name) != kMidOk) {
                continue;
            }
            prefix = std::string(name->name) + " : ";
        }
        if (MidCheckSetAccepted(frame, length, epc) == 0) {
            Log(prefix + "EPC[" + EpcText(epc) + "] Response OK! ret[0]");
        } else if (!quiet) {
            Log(prefix + "EPC[" + EpcText(epc) + "] Response Error! ret[-1]");
            return -1;
        }
    }
    return 0;
}

// Fills the record from a node's reply. Properties that are absent from the table or the frame are
// passed over, but one that is present and doesn't fit its field fails the whole record. On
// failure the record may be partly filled, so the caller has to drop it.
int el_host_set_remote_object(EtherContext* ctx, const unsigned char* frame, size_t length,
                              const std::vector<uint8_t>& getCodes, uint16_t port, RemoteObject* record)
{
    if (ctx == nullptr || frame == nullptr || record == nullptr) {
        return -1;
    }
    const int32_t seoj = MidGetFrameSeoj(frame, length);
    const PropertyAnalysisRecord* table = nullptr;
    const int found = seoj < 0 ? kMidNotFound : MidGetAnalysisTable(static_cast<uint32_t>(seoj), &table);
    if (found != kMidOk) {
        Log("<el_host_set_remote_object>: invalid recv SEOJ code [" +
            EojText(length >= kMidOffsetDeoj ? MidGetEoj(frame + kMidOffsetSeoj) : 0) + "]");
        return found;
    }
    record->eoj = static_cast<uint32_t>(seoj);
    const std::string sender = SenderText(*ctx);
    snprintf(record->address, sizeof record->address, "%s", sender.c_str());
    // The port the request went to, not the one the reply came from; later questions to this node
    // use it.
    record->port = port;
    for (const uint8_t epc : getCodes) {
        const PropertyAnalysisRecord* property = nullptr;
        if (MidFindAnalysisRecord(record->eoj, epc, 0, table, &property) != kMidOk) {
            continue;
        }
        uint8_t type = 0;
        size_t size = 0;
        unsigned char value[kMidValueSize];
        size_t position = 0;
        const int taken = MidRecvDevicePropGet(frame, length, epc, &type, &size, value, &position);
        // A size error is let through on purpose: it means the property is there but too large,
        // which is treated as a failure further down instead of as a missing property.
        if (taken != kMidOk && taken != kMidSizeError) {
            continue;
        }
        LocalField field{};
        if (MidNodeProfileField(&record->nodeProfile, epc, &field) != kMidOk) {
            Log("<el_host_set_remote_object>:profile addr get error.");
            return -1;
        }
        // A value that does not fit its field cannot fill the record.
        if (taken == kMidSizeError || MidStoreLocalField(field, value, size, nullptr) != kMidOk) {
            Log("<el_host_set_remote_object>:profile size error. [" + EpcText(epc) + "]");
            return -1;
        }
    }
    return 0;
}

// Turns value text into property bytes, high byte first. Two two-byte fields given as "258,0x10"
// become 01 02 00 10. Returns 0 with a size of 0 for a type that makes no bytes, and -1 for text
// that can't be converted, in which case data may hold the fields done so far.
int el_host_set_default_property(const std::string& text, const PropertyAnalysisRecord* record, uint8_t* size,
                                 unsigned char* data)
{
    if (record == nullptr || size == nullptr || data == nullptr) {
        return -1;
    }
    *size = 0;
    // Fields left out at the end keep these zeros, since fewer fields than the type has are
    // accepted.
    memset(data, 0, kMidValueSize);
    const bool bytesType = record->type == kMidTypeU8 || record->type == kMidTypeBytes;
    const bool hasComma = text.find(',') != std::string::npos;
    // Only a single "0x" text is one long hex string; with a comma, as in "0x01,0x02", each field
    // is parsed as a number of its own.
    if (bytesType && !hasComma && StringUtil::StartsWith(text, "0x")) {
        return HexBytes(text, *record, size, data);
    }
    const std::vector<size_t> widths = FieldWidths(*record);
    if (widths.empty()) {
        return 0;
    }
    const std::vector<std::string> fields = Fields(text, bytesType);
    // Too many fields would run past widths in the loop below. The second test catches a text
    // without commas that starts with a line break, for which Fields returns nothing.
    if (fields.size() > widths.size() || (bytesType && !hasComma && fields.size() != 1)) {
        return WrongValue(text);
    }
    const bool isSigned = record->type == kMidTypeS16 || record->type == kMidTypeS32;
    size_t offset = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        uint64_t value = 0;
        // The offset test keeps the write within the property's maximum size, even where the
        // type's field widths add up to more.
        if (!ParseField(fields[i], widths[i], isSigned, &value) || offset + widths[i] > record->maxSize) {
            return WrongValue(fields[i]);
        }
        for (size_t b = 0; b < widths[i]; ++b) {
            // Big-endian order: with a width of 4, b = 0 shifts by 24 and b = 3 by 0.
            data[offset + b] = static_cast<unsigned char>(value >> (8 * (widths[i] - 1 - b)));
        }
        offset += widths[i];
    }
    // These two types may be shorter than their maximum, so their size is what was given. The
    // others are sent at full size with trailing zeros.
    const bool sizeIsBytesGiven = record->type == kMidTypeBytes || record->type == kMidTypeDateTimeHistory;
    *size = static_cast<uint8_t>(sizeIsBytesGiven ? offset : record->maxSize);
    return 0;
}

// Asks an object for its version and its map of readable properties in one request. Besides
// filling codes, it can change the record: the version, and the EOJ to the object asked. Returns
// -2 on a time-out.
int get_version(EtherContext* ctx, RemoteObject* record, uint32_t eoj, uint8_t* codes, size_t* count)
{
    if (ctx == nullptr || record == nullptr || codes == nullptr || count == nullptr) {
        return -1;
    }
    *count = 0;
    unsigned char buffer[kBufferSize];
    size_t length = 0;
    const int asked =
        AskNode(ctx, *record, eoj, kMidEsvGet, {kEpcVersion, kEpcGetMap}, "get_version", buffer, &length);
    if (asked != 0) {
        return asked;
    }
    el_host_walk_version(buffer, length, record, eoj, codes, count);
    return 0;
}

int get_eoj_list(EtherContext* ctx, RemoteObject* record, uint32_t* list, size_t* count)
{
    if (ctx == nullptr || record == nullptr || list == nullptr || count == nullptr) {
        return -1;
    }
    // On entry count holds the room in list, on return the number of objects found, so the room
    // must be saved before it is cleared.
    const size_t room = *count;
    *count = 0;
    unsigned char buffer[kBufferSize];
    size_t length = 0;
    const int asked = AskNode(ctx, *record, kMidNodeProfileEoj, kMidEsvInfReq, {kEpcInstanceListNotice},
                              "get_eoj_list", buffer, &length);
    if (asked != 0) {
        return asked;
    }
    *count = el_host_walk_eoj_list(buffer, length, list, room);
    return 0;
}

// Walks the properties of a reply, each made of a code, a length byte and that many data bytes. A
// property that runs past the frame ends the walk, and what was decoded before it stays. The codes
// array needs room for 254 entries, the most a list with a length byte of 255 can give.
void el_host_walk_version(const unsigned char* frame, size_t length, RemoteObject* record, uint32_t eoj,
                          uint8_t* codes, size_t* count)
{
    *count = 0;
    if (frame == nullptr || length < kMidFrameHeaderSize) {
        return;
    }
    size_t offset = kMidFrameHeaderSize;
    for (size_t i = 0; i < frame[kMidOffsetOpc] && offset + 2 <= length; ++i) {
        const uint8_t epc = frame[offset];
        const size_t pdc = frame[offset + 1];
        const unsigned char* edt = frame + offset + 2;
        if (offset + 2 + pdc > length) {
            return;
        }
        if (epc == kEpcVersion) {
            memcpy(record->version, edt, pdc < sizeof record->version ? pdc : sizeof record->version);
            record->eoj = eoj;
        } else if (epc == kEpcGetMap && pdc == kBitmapMapSize) {
            // Byte is the low digit of the code and bit picks the high one, counted from 8: byte
            // 2, bit 1 is 0x80 + 0x10 + 2 = 0x92. With bit as the outer loop the codes come out in
            // rising order.
            size_t found = 0;
            for (unsigned bit = 0; bit < 8; ++bit) {
                for (unsigned byte = 0; byte < 16; ++byte) {
                    if ((edt[1 + byte] & (1U << bit)) != 0) {
                        codes[found++] = static_cast<uint8_t>(0x80 + 0x10 * bit + byte);
                    }
                }
            }
            *count = edt[0] < found ? edt[0] : found;
        } else if (epc == kEpcGetMap && pdc > 0) {
            // A list holds no more codes than its PDC.
            *count = edt[0] < pdc - 1 ? edt[0] : pdc - 1;
            // This is the list form, where the codes themselves follow the count byte.
            memcpy(codes, edt + 1, *count);
        }
        offset += 2 + pdc;
    }
}

// Collects the objects from every instance list in the frame until room is used up, and returns
// how many were stored. A damaged property ends the walk but keeps the objects already found.
size_t el_host_walk_eoj_list(const unsigned char* frame, size_t length, uint32_t* list, size_t room)
{
    size_t count = 0;
    if (frame == nullptr || length < kMidFrameHeaderSize) {
        return 0;
    }
    size_t offset = kMidFrameHeaderSize;
    for (size_t i = 0; i < frame[kMidOffsetOpc] && count < room && offset + 2 <= length; ++i) {
        const size_t pdc = frame[offset + 1];
        const unsigned char* edt = frame + offset + 2;
        if (offset + 2 + pdc > length) {
            break;
        }
        if (frame[offset] == kEpcInstanceListNotice && pdc > 0) {
            // The count byte is capped by the data present: with 7 data bytes, (7 - 1) / 3 = 2
            // objects at most, even if the byte says 5. The test for pdc > 0 keeps the unsigned
            // subtraction from wrapping.
            size_t listed = edt[0] < (pdc - 1) / kEojSize ? edt[0] : (pdc - 1) / kEojSize;
            listed = listed < room - count ? listed : room - count;
            for (size_t k = 0; k < listed; ++k) {
                list[count++] = MidGetEoj(edt + 1 + kEojSize * k);
            }
        }
        offset += 2 + pdc;
    }
    return count;
}

// Takes the objects from the list stored with the node's search reply, without asking again. False
// means the node announced more than such a list can carry and must be asked for the full one. An
// empty list gives true with a count of 0.
bool el_host_listed_objects(const RemoteObject& record, uint32_t* objects, size_t* count)
{
    const auto& instanceList = record.nodeProfile.instanceList;
    const size_t announced = instanceList.length > 0 ? instanceList.bytes[0] : 0;
    *count = 0;
    if (announced > kElHostCompleteListObjects) {
        return false;
    }
    // No more objects than the stored list holds.
    const size_t stored = instanceList.length > 0 ? (instanceList.length - 1u) / kEojSize : 0;
    *count = announced < stored ? announced : stored;
    for (size_t i = 0; i < *count; ++i) {
        objects[i] = MidGetEoj(instanceList.bytes + 1 + kEojSize * i);
    }
    return true;
}

int hostApp_allsearch(const ElHostFrameList& frames)
{
    // The walk receives without the search flag, so nothing is added to remotes during the loop
    // and the references stay valid.
    for (RemoteObject& record : State().remotes) {
        if (hostApp_allsearch_run(&record, frames) != 0) {
            Log("<hostApp_allsearch>hostApp_allsearch() error.");
        }
    }
    return 0;
}

// Reads all objects of one node over one socket: the object list first, then for each object its
// property map and the values the map names. The value replies are added to frames, while those to
// the list and map questions are used up here.
int hostApp_allsearch_run(RemoteObject* record, const ElHostFrameList& frames)
{
    if (record == nullptr) {
        return -1;
    }
    EtherContext ctx = el_host_context();
    int result = -1;
    if (ether_open(&ctx) != 0) {
        Log("<hostApp>ether_open() error.");
        return -1;
    }
    uint32_t objects[kElHostMaxObjects] = {};
    size_t count = 0;
    bool listed = true;
    if (!el_host_listed_objects(*record, objects, &count)) {
        // The 0xD6 list is incomplete: ask for the full one.
        count = kElHostMaxObjects;
        listed = get_eoj_list(&ctx, record, objects, &count) == 0;
    }
    if (listed) {
        result = 0;
        for (size_t i = 0; i < count; ++i) {
            uint8_t codes[256];
            size_t codeCount = 0;
            // An object whose map can't be read is skipped and the next one is asked.
            if (get_version(&ctx, record, objects[i], codes, &codeCount) != 0) {
                Log("<hostApp_allsearch_run>:get_version error!");
                continue;
            }
            // Copies just the codes that were filled in; they go out together in a single request.
            const std::vector<uint8_t> getCodes(codes, codes + codeCount);
            result = el_host_send(&ctx, record->address, record->port, objects[i], kMidEsvGet, getCodes, {});
            if (result != 0) {
                Log("<hostApp_allsearch_run>:send error! [ix=" + std::to_string(i) + "]");
                continue;
            }
            // Here a missing reply ends the walk of this node, so its remaining objects aren't
            // each waited for in turn.
            if (el_host_recv(&ctx, getCodes, {}, 0, record->port, frames) != 0) {
                Log("<hostApp_allsearch_run>:el_host_recv() error Timeout.");
                break;
            }
        }
    }
    if (ether_close(&ctx) != 0) {
        Log("<hostApp_allsearch_run>:ether_close() error.");
        result = -1;
    }
    return result;
}

} // namespace tarn
