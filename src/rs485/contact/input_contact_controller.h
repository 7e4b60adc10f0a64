#pragma once

#include "app/runtime/error_information_interface.h"
#include "device/device_operation_interface.h"

#include <array>
#include <cstdint>
#include <string>

namespace tarn {

class DiDoController;

// The state of the 16 contact inputs: reports every change of a configured,
// effective input to the error manager, and hands a relay input's change
// (OVGR, UPR, RPR, as the logger settings number them) to the relay-trip
// detection of its DiDoController. Used on the contact timer's thread only.
class InputContactController : public DeviceOperationInterface, public ErrorInformationInterface
{
public:
    static const std::string kTag; // "InputContactController"
    static constexpr int kInputCount = 16;

    // One input: its number (-1 when the plant settings do not configure it)
    // and whether its changes are reported.
    struct InputContact
    {
        int number = -1;
        bool effective = false;
    };

    // Reads the configured inputs of the plant settings and the relay inputs
    // of the logger settings.
    InputContactController();
    ~InputContactController() override;

    InputContactController(const InputContactController&) = delete;
    InputContactController& operator=(const InputContactController&) = delete;

    // Reports the changes against the stored mask, checks the three relays,
    // then stores the new mask.
    void UpdateContactStatus(std::uint32_t mask, DiDoController* controller);
    void DetectContactChanges(std::uint32_t mask, DiDoController* controller);
    void CheckOvgrSwitchState(std::uint32_t mask, DiDoController* controller);
    void CheckUprSwitchState(std::uint32_t mask, DiDoController* controller);
    void CheckRprSwitchState(std::uint32_t mask, DiDoController* controller);

    // Bit i is the last known state of input i + 1.
    std::uint32_t GetContactMask() const { return contactMask_; }
    void SetContactMask(std::uint32_t mask) { contactMask_ = mask; }

    // Zero-based relay inputs, -1 for none.
    int GetOvgrInput() const { return ovgrInput_; }
    int GetUprInput() const { return uprInput_; }
    int GetRprInput() const { return rprInput_; }
    // Input i + 1.
    const InputContact& GetInputContact(int i) const { return inputs_.at(i); }

private:
    // One relay check: input j, trip kind, log texts.
    void CheckSwitchState(int input, int kind, const std::string& where, const std::string& what, std::uint32_t mask,
                          DiDoController* controller);

    std::uint32_t contactMask_ = 0;
    int ovgrInput_ = -1;
    int uprInput_ = -1;
    int rprInput_ = -1;
    std::array<InputContact, kInputCount> inputs_{};
};

} // namespace tarn
