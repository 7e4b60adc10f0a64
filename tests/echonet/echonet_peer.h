#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/hex_bytes.h"

namespace tarn {
namespace test {

// ECHONET Lite nodes on loopback addresses (127.0.0.2, 127.0.0.3, ...) that
// answer requests from tables of hex frames. All of them listen on one port
// for the multicast group (joined on 127.0.0.1) and each on its own address
// for unicast requests; replies go from the node's own address to the
// requester.
class EchonetPeer
{
public:
    // A datagram sent in answer. Bytes 2 and 3 get the request's TID unless
    // keepTid is set.
    struct Reply
    {
        std::string from;
        std::string hex;
        bool keepTid = false;
    };

    // A request as received: where it came in ("group" or the address) and
    // its bytes.
    struct Request
    {
        std::string at;
        std::vector<unsigned char> bytes;
    };

    EchonetPeer(uint16_t port, const std::vector<std::string>& addresses) : port_(port)
    {
        group_ = Open("0.0.0.0", true);
        for (const std::string& address : addresses) {
            nodes_[address] = Open(address, false);
        }
        thread_ = std::thread([this] { Run(); });
    }

    ~EchonetPeer()
    {
        StopStream();
        running_ = false;
        thread_.join();
        close(group_);
        for (const auto& node : nodes_) {
            close(node.second);
        }
    }

    // The port every node of the peer listens at.
    uint16_t Port() const { return port_; }

    EchonetPeer(const EchonetPeer&) = delete;
    EchonetPeer& operator=(const EchonetPeer&) = delete;

    // Answers a request that comes in at `at` and whose bytes from the DEOJ
    // on (DEOJ, ESV, OPC, properties) are `request` in hex.
    void Answer(const std::string& at, const std::string& request, const std::vector<Reply>& replies)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rules_[at + "|" + Hex(Bytes(request))] = replies;
    }

    // One answer of a request that comes in more than once: its replies,
    // none for a request left unanswered; a held answer goes out at Release.
    struct Turn
    {
        std::vector<Reply> replies;
        bool hold = false;
    };

    // Answers the n-th request (from 0) that comes in at `at` with the bytes
    // `request` with the n-th turn; the last turn answers the later ones.
    void AnswerInTurns(const std::string& at, const std::string& request, const std::vector<Turn>& turns)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string key = at + "|" + Hex(Bytes(request));
        turns_[key] = turns;
        turnsTaken_[key] = 0;
    }

    // Sends the replies of every held request.
    void Release()
    {
        std::vector<Held> held;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held.swap(held_);
        }
        for (const Held& request : held) {
            SendReplies(request.replies, request.tid, request.sender);
        }
    }

    size_t HeldCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_.size();
    }

    std::vector<Request> Received()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

    // The requests that came in at `at`, from the DEOJ on, in hex.
    std::vector<std::string> ReceivedAt(const std::string& at)
    {
        std::vector<std::string> texts;
        for (const Request& request : Received()) {
            if (request.at == at && request.bytes.size() > 7) {
                texts.push_back(Hex(request.bytes.data() + 7, request.bytes.size() - 7));
            }
        }
        return texts;
    }

    // Sends hex from `from` to 127.0.0.1:port every millisecond until
    // StopStream.
    void StartStream(const std::string& from, uint16_t port, const std::string& hex)
    {
        streaming_ = true;
        stream_ = std::thread([this, from, port, hex] {
            const std::vector<unsigned char> bytes = Bytes(hex);
            while (streaming_) {
                SendTo(nodes_.at(from), bytes, Loopback(port));
                usleep(1000);
            }
        });
    }

    void StopStream()
    {
        if (streaming_.exchange(false)) {
            stream_.join();
        }
    }

private:
    static sockaddr_in Address(const std::string& text, uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, text.c_str(), &address.sin_addr);
        return address;
    }

    static sockaddr_in Loopback(uint16_t port) { return Address("127.0.0.1", port); }

    int Open(const std::string& address, bool joinGroup)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in local = Address(address, port_);
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        if (joinGroup) {
            ip_mreq membership{};
            membership.imr_multiaddr.s_addr = inet_addr("224.0.23.0");
            membership.imr_interface.s_addr = inet_addr("127.0.0.1");
            setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership);
        }
        return fd;
    }

    static void SendTo(int fd, const std::vector<unsigned char>& bytes, const sockaddr_in& to)
    {
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    void Run()
    {
        std::vector<pollfd> fds = {{group_, POLLIN, 0}};
        std::vector<std::string> names = {"group"};
        for (const auto& node : nodes_) {
            fds.push_back({node.second, POLLIN, 0});
            names.push_back(node.first);
        }
        while (running_) {
            if (poll(fds.data(), fds.size(), 20) <= 0) {
                continue;
            }
            for (size_t i = 0; i < fds.size(); ++i) {
                if ((fds[i].revents & POLLIN) != 0) {
                    Serve(fds[i].fd, names[i]);
                }
            }
        }
    }

    void Serve(int fd, const std::string& at)
    {
        unsigned char buffer[2048];
        sockaddr_in sender{};
        socklen_t size = sizeof sender;
        const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &size);
        if (n < 12) {
            return;
        }
        std::vector<Reply> replies;
        const std::pair<unsigned char, unsigned char> tid(buffer[2], buffer[3]);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back({at, std::vector<unsigned char>(buffer, buffer + n)});
            const std::string key = at + "|" + Hex(buffer + 7, static_cast<size_t>(n) - 7);
            const auto rule = rules_.find(key);
            if (rule != rules_.end()) {
                replies = rule->second;
            }
            const auto turns = turns_.find(key);
            if (turns != turns_.end() && !turns->second.empty()) {
                const size_t taken = turnsTaken_[key]++;
                const Turn& turn = turns->second[std::min(taken, turns->second.size() - 1)];
                if (turn.hold) {
                    held_.push_back({turn.replies, tid, sender});
                    return;
                }
                replies = turn.replies;
            }
        }
        SendReplies(replies, tid, sender);
    }

    void SendReplies(const std::vector<Reply>& replies, std::pair<unsigned char, unsigned char> tid,
                     const sockaddr_in& to)
    {
        for (const Reply& reply : replies) {
            std::vector<unsigned char> bytes = Bytes(reply.hex);
            if (!reply.keepTid && bytes.size() >= 4) {
                bytes[2] = tid.first;
                bytes[3] = tid.second;
            }
            SendTo(nodes_.at(reply.from), bytes, to);
        }
    }

    struct Held
    {
        std::vector<Reply> replies;
        std::pair<unsigned char, unsigned char> tid;
        sockaddr_in sender;
    };

    uint16_t port_;
    int group_ = -1;
    std::map<std::string, int> nodes_;
    std::atomic<bool> running_{true};
    std::atomic<bool> streaming_{false};
    std::thread thread_;
    std::thread stream_;
    std::mutex mutex_;
    std::map<std::string, std::vector<Reply>> rules_;
    std::map<std::string, std::vector<Turn>> turns_;
    std::map<std::string, size_t> turnsTaken_;
    std::vector<Held> held_;
    std::vector<Request> received_;
};

} // namespace test
} // namespace tarn
