#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "echonet/el_host_frame.h"
#include "echonet/el_host_set_entry.h"
#include "echonet/middleware/ether_context.h"
#include "echonet/middleware/property_analysis_record.h"
#include "echonet/remote_object.h"

namespace tarn {

// The steps of the host's exchanges (ElHost). They share process-wide
// state (the transaction counter, the last request, the remote objects)
// and run one exchange at a time under ElHost's lock. Lines go to
// LoggerLog::Debug under "ElHost".

// Where the exchanges talk: ports and multicast interface (tests use their
// own), and how long a request waits for its reply from its send.
struct ElHostNetwork
{
    uint16_t localPort = kEtherPort;
    uint16_t remotePort = kEtherPort;
    // Network order; 0 means any interface.
    uint32_t interfaceAddress = 0;
    unsigned replyTimeoutMs = 500;
};

// Flag of a search exchange.
constexpr int kElHostSearch = 0x1;
// The most nodes one search keeps.
constexpr size_t kElHostMaxRemoteObjects = 32;
// The most objects asked of one node.
constexpr size_t kElHostMaxObjects = 254;
// The most objects a complete 0xD6 list holds.
constexpr size_t kElHostCompleteListObjects = 84;

ElHostNetwork& el_host_network();
// The TID of the next request; it wraps after 65535.
uint16_t& el_host_transaction_counter();
// The nodes of the running search.
std::vector<RemoteObject>& el_host_remote_objects();
// A context for one exchange: closed, datagram, the network's port and
// interface, the default group.
EtherContext el_host_context();

// Sets the local objects to their defaults, runs the exchange, and after a
// search asks every node found for its objects: 0 or -1.
int hostApp_client(EtherContext* ctx, const char* destination, uint16_t port, uint32_t deoj, uint8_t esv,
                   const std::vector<uint8_t>& getCodes, const std::vector<ElHostSetEntry>& setEntries, int flags,
                   const ElHostFrameList& frames);
// Open, send, wait for the reply, close: 0 or -1.
int hostApp_run(EtherContext* ctx, const char* destination, uint16_t port, uint32_t deoj, uint8_t esv,
                const std::vector<uint8_t>& getCodes, const std::vector<ElHostSetEntry>& setEntries, int flags,
                const ElHostFrameList& frames);
// Builds and sends one request from the local node profile: 0 or -1.
int el_host_send(EtherContext* ctx, const char* destination, uint16_t port, uint32_t deoj, uint8_t esv,
                 const std::vector<uint8_t>& getCodes, const std::vector<ElHostSetEntry>& setEntries);
// Waits (until the reply time-out after the send) for the reply to the last
// request: 0, -1 on a socket error or a refused write, -2 on time-out. A
// search keeps every node answering within the time.
int el_host_recv(EtherContext* ctx, const std::vector<uint8_t>& getCodes, const std::vector<uint8_t>& setCodes,
                 int flags, uint16_t port, const ElHostFrameList& frames);
// Judges a reply: 0, or the code of el_host_write_result for a write reply.
int el_host_responce(RemoteObject* remote, const unsigned char* frame, size_t length,
                     const std::vector<uint8_t>& getCodes, const std::vector<uint8_t>& setCodes);
// 0 when every written code the reply names was accepted; -1 for a refused
// one; a lookup code for an object of no known class.
int el_host_write_result(const unsigned char* frame, size_t length, const std::vector<uint8_t>& setCodes,
                         bool quiet);
// Fills the record of a node from its search reply: 0, -1, or a lookup
// code.
int el_host_set_remote_object(EtherContext* ctx, const unsigned char* frame, size_t length,
                              const std::vector<uint8_t>& getCodes, uint16_t port, RemoteObject* record);
// Makes value bytes of a value text by the property's record: 0, or -1
// with "Wrong value" for a text that is no list of whole numbers fitting
// the property.
int el_host_set_default_property(const std::string& text, const PropertyAnalysisRecord* record, uint8_t* size,
                                 unsigned char* data);
// The version and the Get property map of one object of the node: 0, -1,
// or -2 on time-out. codes has room for 256.
int get_version(EtherContext* ctx, RemoteObject* record, uint32_t eoj, uint8_t* codes, size_t* count);
// The node's object list by INF_REQ of 0xD5: 0 with *count (in: room of
// list) objects, -1, or -2 on time-out.
int get_eoj_list(EtherContext* ctx, RemoteObject* record, uint32_t* list, size_t* count);
// The walks of the replies a search takes apart, on an accepted frame of
// length bytes. The version reply: the version (0x82, with eoj) into the
// record, and the codes of the Get property map (0x9F; codes has room for
// 256) with their count.
void el_host_walk_version(const unsigned char* frame, size_t length, RemoteObject* record, uint32_t eoj,
                          uint8_t* codes, size_t* count);
// The instance-list notices (0xD5): at most room EOJs into list; the
// number found.
size_t el_host_walk_eoj_list(const unsigned char* frame, size_t length, uint32_t* list, size_t room);
// The objects the record's instance list (0xD6) holds (list has room for
// kElHostMaxObjects): false when the node announces more than a complete
// list can hold, so that the list must be asked for.
bool el_host_listed_objects(const RemoteObject& record, uint32_t* objects, size_t* count);
// Asks every node found for all its objects' readable properties: 0.
int hostApp_allsearch(const ElHostFrameList& frames);
// One node: 0, or -1 when its socket cannot be opened or closed, its
// object list cannot be had, or the last request failed.
int hostApp_allsearch_run(RemoteObject* record, const ElHostFrameList& frames);

} // namespace tarn
