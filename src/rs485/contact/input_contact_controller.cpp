/*
 * Compares each new input mask with the last one, bit by bit. The constructor settles which inputs
 * are reported and which belong to the relays. UpdateContactStatus then runs the change report and
 * the three relay checks against the same old mask before it stores the new one. Results leave
 * through the DiDoController passed in: changes as one list, relay changes as calls that may queue
 * a detection.
 */
#include "rs485/contact/input_contact_controller.h"

#include "common/constants.h"
#include "common/time_stamp.h"
#include "config/logger_setting_xml_manager.h"
#include "config/system_setting_xml_manager.h"
#include "config/xml_data_contact_list.h"
#include "log/logger_log.h"
#include "rs485/backward_flow_state_table.h"
#include "rs485/contact/di_do_controller.h"
#include "rs485/contact/input_contact_result.h"

#include <memory>

namespace tarn {

namespace {

// Input 16 is wired inside the box; its changes are never reported.
constexpr int kInternalInput = 16;

bool Bit(std::uint32_t mask, int i)
{
    return ((mask >> i) & 1u) != 0;
}

} // namespace

const std::string InputContactController::kTag = "InputContactController";

InputContactController::InputContactController()
{
    std::shared_ptr<const XmlDataContactList> contacts = SystemSettingXmlManager::GetInstance()->GetContactList();
    if (contacts) {
        for (const auto& contact : contacts->GetInputContacts()) {
            // A null entry counts as number 0 and is dropped by the range check below. When a
            // number appears twice, the later entry wins.
            const int no = contact ? contact->GetNo() : 0;
            if (no < 1 || no > kInputCount)
                continue;
            inputs_[no - 1].number = no;
            inputs_[no - 1].effective = no != kInternalInput && contact->IsEffective();
        }
    }

    LoggerSettingXmlManager* settings = LoggerSettingXmlManager::GetInstance();
    // The settings count inputs from 1, so 3 becomes bit 2 and 0 becomes -1, no input.
    ovgrInput_ = settings->GetOVGRInputContactNumber() - 1;
    uprInput_ = settings->GetUPRInputContactNumber() - 1;
    rprInput_ = settings->GetRPRInputContactNumber() - 1;

    // Each input may serve one relay only. UPR gives way to OVGR and to RPR, and RPR gives way to
    // OVGR. With all three on one input, the first check clears UPR, the second is skipped and the
    // third clears RPR, which leaves OVGR.
    if (ovgrInput_ != -1 && uprInput_ != -1 && ovgrInput_ == uprInput_) {
        LoggerLog::Warn(kTag, "OVGR contact input number and UPR contact input number are duplication.");
        uprInput_ = -1;
    }
    if (uprInput_ != -1 && rprInput_ != -1 && uprInput_ == rprInput_) {
        LoggerLog::Warn(kTag, "UPR contact input number and RPR contact input number are duplication.");
        uprInput_ = -1;
    }
    if (ovgrInput_ != -1 && rprInput_ != -1 && ovgrInput_ == rprInput_) {
        LoggerLog::Warn(kTag, "OVGR contact input number and RPR contact input number are duplication.");
        rprInput_ = -1;
    }
    LoggerLog::Debug(kTag, "InputContactController OVGR[" + std::to_string(ovgrInput_) + "] UPR[" +
                               std::to_string(uprInput_) + "] RPR[" + std::to_string(rprInput_) + "]");
}

InputContactController::~InputContactController() = default;

void InputContactController::UpdateContactStatus(std::uint32_t mask, DiDoController* controller)
{
    DetectContactChanges(mask, controller);
    // When several relays drop in one update, this order is also the order in which their
    // detections are queued.
    CheckOvgrSwitchState(mask, controller);
    CheckUprSwitchState(mask, controller);
    CheckRprSwitchState(mask, controller);
    // Stored last, because every check above compares against the old mask; stored earlier, it
    // would hide all changes.
    contactMask_ = mask;
}

void InputContactController::DetectContactChanges(std::uint32_t mask, DiDoController* controller)
{
    // One time stamp for the whole update, so that simultaneous changes carry the same time.
    const TimeStamp now;
    auto list = std::make_shared<InputContactResultList>();
    for (int i = 0; i < kInputCount; ++i) {
        const InputContact& input = inputs_[i];
        // With all inputs effective, going from 0x0003 to 0x0006 reports input 1 off and input 3
        // on, while input 2 is unchanged.
        if (input.number == -1 || !input.effective || Bit(contactMask_, i) == Bit(mask, i))
            continue;
        list->push_back(std::make_shared<InputContactResult>(
            i + 1, Bit(mask, i) ? kContactStateOn : kContactStateOff, now));
    }
    if (!list->empty() && controller != nullptr)
        controller->SendInputContactChange(list);
}

void InputContactController::CheckOvgrSwitchState(std::uint32_t mask, DiDoController* controller)
{
    CheckSwitchState(ovgrInput_, BackwardFlowStateTable::kStateOvgr, "CheckOvgrSwitchState", "Input OVGR. Num:", mask,
                     controller);
}

void InputContactController::CheckUprSwitchState(std::uint32_t mask, DiDoController* controller)
{
    CheckSwitchState(uprInput_, BackwardFlowStateTable::kStateUpr, "CheckUprSwitchState", "Input UPR. Num:", mask,
                     controller);
}

void InputContactController::CheckRprSwitchState(std::uint32_t mask, DiDoController* controller)
{
    CheckSwitchState(rprInput_, BackwardFlowStateTable::kStateRpr, "CheckRprSwitchState", " Input RPR. Num:", mask,
                     controller);
}

void InputContactController::CheckSwitchState(int input, int kind, const std::string& where, const std::string& what,
                                              std::uint32_t mask, DiDoController* controller)
{
    // The range test comes first, so that -1 never reaches the shift in Bit. The effective flag is
    // not consulted: a relay input triggers its check even when its changes are not reported.
    if (input < 0 || input >= kInputCount || Bit(contactMask_, input) == Bit(mask, input))
        return;
    const bool state = Bit(mask, input);
    if (state)
        LoggerLog::Debug(kTag, where + what + std::to_string(input + 1));
    // Both edges are passed on, but StartBackwardFlowThread acts only on 0. For relay bit 2, a
    // change from 0x0004 to 0x0000 queues a detection and the reverse is merely logged.
    if (controller != nullptr)
        controller->StartBackwardFlowThread(state ? 1 : 0, kind);
}

} // namespace tarn
