/*
 * Answers text-protocol requests from a fixed list of exchanges. Answer builds the full frame of
 * each stored request through Frame and compares it with the incoming bytes, so a wrong check code
 * or trailer counts as no match. The reply body is changed by a fault first and framed afterwards,
 * which keeps its check code right unless the fault is aimed at the code itself.
 */
#include "ascii_device.h"

#include <algorithm>

#include "check_code.h"

namespace tarn {
namespace rs485d {

AsciiDevice::AsciiDevice(const std::string& checkForm, const std::vector<uint8_t>& trailer, const std::string& id)
    : checkForm_(checkForm), trailer_(trailer), id_(id)
{
}

void AsciiDevice::AddExchange(const std::vector<uint8_t>& requestBody, const std::vector<uint8_t>& replyBody)
{
    exchanges_.emplace_back(requestBody, replyBody);
}

std::vector<uint8_t> AsciiDevice::Frame(const std::vector<uint8_t>& body) const
{
    std::vector<uint8_t> frame = body;
    const auto code = CheckCode::Ascii(checkForm_, body.data(), body.size());
    frame.insert(frame.end(), code.begin(), code.end());
    frame.insert(frame.end(), trailer_.begin(), trailer_.end());
    return frame;
}

// An other-id fault needs an address text to replace, so it is shaped only when id_ is set.
bool AsciiDevice::Shapes(DeviceFault::Kind kind) const
{
    return kind == DeviceFault::Kind::BadCheck || kind == DeviceFault::Kind::CutData ||
           (kind == DeviceFault::Kind::OtherId && !id_.empty());
}

// The first matching exchange in the order added wins, so a later duplicate request is never
// reached. Without a match, reply stays empty and the result is false.
bool AsciiDevice::Answer(const std::vector<uint8_t>& request, const DeviceFault* fault, std::vector<uint8_t>& reply)
{
    reply.clear();
    for (const auto& exchange : exchanges_) {
        if (Frame(exchange.first) != request) {
            continue;
        }
        std::vector<uint8_t> body = exchange.second;
        if (fault != nullptr && fault->kind == DeviceFault::Kind::OtherId && !id_.empty()) {
            std::string other = fault->id;
            if (other.empty()) {
                other = id_;
                // Only the last character changes, with no carry: "01" becomes "02" and "19"
                // becomes "10".
                other.back() = other.back() == '9' ? '0' : static_cast<char>(other.back() + 1);
            }
            const auto at = std::search(body.begin(), body.end(), id_.begin(), id_.end());
            if (at != body.end()) {
                // The offset is taken before the erase, which invalidates the iterator. Erasing
                // and inserting lets the new id differ in length.
                const size_t offset = static_cast<size_t>(at - body.begin());
                body.erase(at, at + static_cast<std::ptrdiff_t>(id_.size()));
                body.insert(body.begin() + static_cast<std::ptrdiff_t>(offset), other.begin(), other.end());
            }
        }
        if (fault != nullptr && fault->kind == DeviceFault::Kind::CutData) {
            // Cut before the code is made, so the code is right for what is left.
            body.resize(body.size() > static_cast<size_t>(fault->value) ? body.size() - fault->value : 0);
        }
        reply = Frame(body);
        if (fault != nullptr && fault->kind == DeviceFault::Kind::BadCheck) {
            // The code's first byte stands just after the body.
            reply[body.size()] ^= 0x01;
        }
        return true;
    }
    return false;
}

} // namespace rs485d
} // namespace tarn
