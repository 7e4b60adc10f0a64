#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/xml_node.h"

namespace tarn {

// An ordered list of operations run one after another
// ("lggrdev:OperationSequence"): the normal polling sequence, the output
// control sequence. Read-only after loading.
class OperationSequence
{
public:
    virtual ~OperationSequence() = default;

    // Empty unless the element is "lggrdev:OperationSequence" with both
    // "Mode" and "SequenceId" and every id a decimal number (a bad id is
    // logged).
    static std::unique_ptr<OperationSequence> Create(const XmlNode& element);

    const std::string& GetMode() const { return mode_; }
    int GetSequenceId() const { return sequenceId_; }
    const std::vector<int>& GetOperationIds() const { return operationIds_; }

private:
    OperationSequence() = default;

    std::string mode_;
    int sequenceId_ = 0;
    std::vector<int> operationIds_;
};

} // namespace tarn
