#include "echonet/el_host.h"

#include <arpa/inet.h>

#include <Poco/Mutex.h>

#include "common/constants.h"
#include "common/string_util.h"
#include "echonet/el_host_app.h"
#include "echonet/middleware/device_class_table.h"
#include "echonet/middleware/local_object.h"
#include "echonet/middleware/mid_frame.h"
#include "echonet/middleware/mid_result.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "ElHost";

constexpr uint8_t kEpcMakerCode = 0x8A;
constexpr uint8_t kEpcProductionNumber = 0x8D;
constexpr uint8_t kEpcIdentification = 0x83;
constexpr uint8_t kEpcInstanceList = 0xD6;
// The most codes a read passes on besides 0x8A, 0x8D and 0x83.
constexpr size_t kMaxReadCodes = 255;

// One exchange at a time: they share port 3610, the transaction counter,
// the last request and the local objects.
Poco::FastMutex& ExchangeMutex()
{
    static Poco::FastMutex mutex;
    return mutex;
}

// Reads and writes go to one node, never to the group: two nodes with the
// same object would both answer, or both be written.
bool IsNodeAddress(const std::string& address)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1 || IN_MULTICAST(ntohl(parsed.s_addr))) {
        LoggerLog::Debug(kTag, "Invalid node address [" + address + "]");
        return false;
    }
    return true;
}

} // namespace

int ElHost::Search(const ElHostFrameList& frames)
{
    Poco::FastMutex::ScopedLock lock(ExchangeMutex());
    EtherContext ctx = el_host_context();
    const std::vector<uint8_t> getCodes = {kEpcInstanceList};
    const int result = hostApp_client(&ctx, kEchonetMulticastGroup.c_str(), el_host_network().remotePort,
                                      kMidNodeProfileEoj, kMidEsvGet, getCodes, {}, kElHostSearch, frames);
    return result == 0 ? 0 : -1;
}

int ElHost::Read(const ElHostFrameList& frames, uint32_t eoj, const std::vector<uint8_t>& epcs,
                 const std::string& address)
{
    Poco::FastMutex::ScopedLock lock(ExchangeMutex());
    if (!IsNodeAddress(address)) {
        return -1;
    }
    std::vector<uint8_t> getCodes;
    if (epcs.size() <= kMaxReadCodes) {
        getCodes = epcs;
    }
    getCodes.push_back(kEpcMakerCode);
    getCodes.push_back(kEpcProductionNumber);
    getCodes.push_back(kEpcIdentification);
    EtherContext ctx = el_host_context();
    const int result = hostApp_client(&ctx, address.c_str(), el_host_network().remotePort, eoj, kMidEsvGet,
                                      getCodes, {}, 0, frames);
    return result == 0 ? 0 : -1;
}

bool ElHost::Write(uint8_t epc, const std::string& value, uint32_t eoj, const std::string&, const std::string&,
                   const std::string& address)
{
    Poco::FastMutex::ScopedLock lock(ExchangeMutex());
    if (!IsNodeAddress(address)) {
        return true;
    }
    const PropertyAnalysisRecord* table = nullptr;
    const PropertyAnalysisRecord* record = nullptr;
    // Without a property that the class knows nothing could be written, and
    // the reply would name nothing to refuse.
    if (epc == 0 || MidGetAnalysisTable(eoj, &table) != kMidOk ||
        MidFindAnalysisRecord(eoj, epc, 0, table, &record) != kMidOk) {
        unsigned char object[3];
        MidPutEoj(object, eoj);
        LoggerLog::Debug(kTag, "Write of an unknown property refused [" + StringUtil::BytesToHex(object, 3) + "][" +
                                   StringUtil::BytesToHex(&epc, 1) + "]");
        return true;
    }
    std::vector<ElHostSetEntry> entries(1);
    entries[0].epc = epc;
    entries[0].text = value.substr(0, ElHostSetEntry::kMaxTextLength);
    if (el_host_set_default_property(entries[0].text, record, &entries[0].size, entries[0].data) != 0) {
        return true;
    }
    EtherContext ctx = el_host_context();
    return hostApp_client(&ctx, address.c_str(), el_host_network().remotePort, eoj, kMidEsvSetC, {}, entries, 0,
                          nullptr) != 0;
}

} // namespace tarn
