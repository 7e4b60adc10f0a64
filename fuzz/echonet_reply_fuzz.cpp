// Takes one datagram apart as the ECHONET Lite host meets it. The first
// input byte picks the request it answers (a Get, a SetC or an INF_REQ, all
// with TID 1); the rest is the datagram. Refused datagrams end there, as in
// the host; accepted ones go through the reply judgement, the extraction of
// every property of every table, the search's walks (0x9F, 0xD5, 0xD6) and
// the access layer's discovery and read decoding.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "echonet/echonet_lite.h"
#include "echonet/el_host_app.h"
#include "echonet/el_host_frame.h"
#include "echonet/middleware/ether_context.h"
#include "echonet/middleware/mid_frame.h"
#include "echonet/middleware/mid_result.h"
#include "echonet/remote_object.h"

namespace {

constexpr uint16_t kTid = 1;
constexpr uint32_t kHost = 0x0EF001;

struct Request
{
    unsigned char frame[tarn::ElHostFrame::kSize] = {};
    std::vector<uint8_t> setCodes;
};

Request Build(uint32_t deoj, uint8_t esv, const std::vector<uint8_t>& getCodes, const std::vector<uint8_t>& setCodes)
{
    Request request;
    request.setCodes = setCodes;
    std::vector<uint8_t> sizes(setCodes.size(), 1);
    std::vector<unsigned char> data(setCodes.size() * tarn::kMidValueSize, 0x30);
    uint16_t length = 0;
    tarn::MidCreateRequest(kTid, kHost, deoj, esv, getCodes.size(), getCodes.data(), setCodes.size(),
                           setCodes.data(), sizes.data(), data.data(), request.frame, sizeof request.frame, &length);
    return request;
}

struct Setup
{
    Setup()
    {
        // The stack's diagnostic lines stay on (their formats are fuzzed too)
        // but go nowhere.
        if (freopen("/dev/null", "w", stdout) == nullptr) {
            fclose(stdout);
        }
        requests.push_back(Build(0x027D01, tarn::kMidEsvGet, {0x80, 0xE4, 0x8A, 0x8D}, {}));
        requests.push_back(Build(0x027D01, tarn::kMidEsvSetC, {}, {0xA6, 0x80}));
        requests.push_back(Build(kHost, tarn::kMidEsvInfReq, {0xD5}, {}));
        for (int epc = 0x80; epc < 256; ++epc) {
            allCodes.push_back(static_cast<uint8_t>(epc));
        }
    }

    std::vector<Request> requests;
    std::vector<uint8_t> allCodes;
};

// Every value of every EPC the tables can list (0x80 and above), each
// repeated one in turn.
void ExtractAll(const unsigned char* frame, size_t length)
{
    for (int epc = 0x80; epc < 256; ++epc) {
        size_t position = 0;
        for (int turn = 0; turn < 256; ++turn) {
            uint8_t type = 0;
            size_t size = 0;
            unsigned char value[tarn::kMidValueSize];
            if (tarn::MidRecvDevicePropGet(frame, length, static_cast<uint8_t>(epc), &type, &size, value,
                                           &position) != tarn::kMidOk) {
                break;
            }
        }
        tarn::MidCheckSetAccepted(frame, length, static_cast<uint8_t>(epc));
    }
}

void Walk(const unsigned char* frame, size_t length, const std::vector<uint8_t>& allCodes)
{
    tarn::RemoteObject record{};
    uint8_t codes[256];
    size_t count = 0;
    tarn::el_host_walk_version(frame, length, &record, 0x027D01, codes, &count);
    uint32_t objects[tarn::kElHostMaxObjects];
    tarn::el_host_walk_eoj_list(frame, length, objects, tarn::kElHostMaxObjects);
    tarn::EtherContext ctx;
    ctx.lastSender.sin_family = AF_INET;
    ctx.lastSender.sin_addr.s_addr = htonl(0xC6124D02);
    tarn::RemoteObject node{};
    if (tarn::el_host_set_remote_object(&ctx, frame, length, allCodes, 3610, &node) == 0) {
        tarn::el_host_listed_objects(node, objects, &count);
    }
}

// A read of the codes the datagram lists, and of the meter's energy unit
// and 0xF9, which no table knows.
std::vector<uint8_t> ListedCodes(const unsigned char* frame, size_t length)
{
    std::vector<uint8_t> codes = {0xE1, 0xF9};
    size_t offset = tarn::kMidFrameHeaderSize;
    for (size_t i = 0; i < frame[tarn::kMidOffsetOpc] && offset + 2 <= length; ++i) {
        codes.push_back(frame[offset]);
        offset += 2 + frame[offset + 1];
    }
    return codes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static Setup setup;
    if (size == 0 || size - 1 > tarn::ElHostFrame::kSize) {
        return 0;
    }
    const Request& request = setup.requests[input[0] % setup.requests.size()];
    // A copy of exactly the datagram's size, so that any read past it is caught.
    const std::vector<unsigned char> datagram(input + 1, input + size);
    const size_t length = datagram.size();
    if (tarn::MidRecvDeviceChk(length, datagram.data(), request.frame) != tarn::kMidOk) {
        return 0;
    }
    tarn::MidGetFrameSeoj(datagram.data(), length);
    tarn::MidGetFrameDeojInstance(datagram.data(), length);
    tarn::el_host_responce(nullptr, datagram.data(), length, {}, request.setCodes);
    tarn::el_host_write_result(datagram.data(), length, request.setCodes, true);
    ExtractAll(datagram.data(), length);
    Walk(datagram.data(), length, setup.allCodes);

    tarn::ElHostFrame frame;
    memcpy(frame.data.data(), datagram.data(), length);
    frame.length = length;
    frame.address = "198.18.77.2";
    tarn::EchonetLite::DecodeDevice(frame);
    tarn::EchonetLite::EchonetDeviceInfo device;
    tarn::EchonetLite::DecodeProperties(frame, device, ListedCodes(datagram.data(), length));
    return 0;
}
