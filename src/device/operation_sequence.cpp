/*
 * Reads the ordered operation ids of one sequence element. A single unreadable id discards the
 * whole sequence, so it never comes back with a step missing. Ids are not matched against existing
 * operations here, repeated ids are kept, and a sequence without ids is still returned.
 */
#include "device/operation_sequence.h"

#include "common/constants.h"
#include "device/definition_file_vocabulary.h"
#include "device/definition_id.h"
#include "log/logger_log.h"

namespace tarn {

namespace {

const std::string kTag = "OperationSequence";

} // namespace

std::unique_ptr<OperationSequence> OperationSequence::Create(const XmlNode& element)
{
    if (element.name != kDevTagOperationSequence || element.attributes.count(kDevAttrMode) == 0 ||
        element.attributes.count(kDevAttrSequenceId) == 0) {
        return nullptr;
    }
    std::unique_ptr<OperationSequence> sequence(new OperationSequence());
    sequence->mode_ = element.GetAttribute(kDevAttrMode);
    const std::string idText = element.GetAttribute(kDevAttrSequenceId);
    if (!DefinitionId::Parse(idText, &sequence->sequenceId_)) {
        LoggerLog::Warn(kTag, "SequenceId is not a number. [" + idText + "]");
        return nullptr;
    }
    // Children with other names are passed over without failing the sequence; document order
    // becomes the order of the ids.
    for (const auto& child : element.children) {
        if (child->name != kDevTagOperationId) {
            continue;
        }
        int id = 0;
        if (!DefinitionId::Parse(child->value, &id)) {
            LoggerLog::Warn(kTag, "OperationId is not a number. [" + child->value + "] SequenceId[" + idText + "]");
            return nullptr;
        }
        sequence->operationIds_.push_back(id);
    }
    return sequence;
}

} // namespace tarn
