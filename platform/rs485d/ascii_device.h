#pragma once

#include <string>
#include <utility>
#include <vector>

#include "simulated_device.h"

namespace tarn {
namespace rs485d {

// A text-protocol device that knows a list of request and reply pairs. Both
// are given without their check code and trailer: the device appends the
// code of its form (BCC-1 to BCC-4) over the body, then the trailer, to
// each; a request must match one such frame exactly to be answered. Shapes
// the faults bad-check, other-id and cut-data (the body's last characters
// cut off, its check code still right).
class AsciiDevice : public SimulatedDevice
{
public:
    // id: the device's address text in its replies, for the other-id fault.
    AsciiDevice(const std::string& checkForm, const std::vector<uint8_t>& trailer, const std::string& id);

    void AddExchange(const std::vector<uint8_t>& requestBody, const std::vector<uint8_t>& replyBody);
    // The whole frame, code and trailer included, for a body.
    std::vector<uint8_t> Frame(const std::vector<uint8_t>& body) const;

    bool Answer(const std::vector<uint8_t>& request, const DeviceFault* fault, std::vector<uint8_t>& reply) override;
    bool Shapes(DeviceFault::Kind kind) const override;
    std::string Protocol() const override { return "ASCII"; }

private:
    std::string checkForm_;
    std::vector<uint8_t> trailer_;
    std::string id_;
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> exchanges_;
};

} // namespace rs485d
} // namespace tarn
