#pragma once

#include <string>
#include <vector>

namespace Poco {
namespace XML {
class Document;
}
} // namespace Poco

namespace tarn {

// The layout the cloud reads in an upload of summaries ("ReceiveLog"): the
// "p" records of each day form one block, ordered by commonid then t, and x
// counts 1, 2, ... within each commonid of the block; and the form of each
// record: sc one of the period codes "01" to "05", fs and the value decimal
// 32-bit integers, t a time "YYYYMMDDHHMMSS", commonid a text without
// control characters.
class RecordLayoutCheck
{
public:
    virtual ~RecordLayoutCheck() = default;

    // The violations of the document's records, one text each, e.g.
    // "p[5] (010101101100, 20261216021800) after (030101602202, 20261216021700)"
    // or "p[2] sc=\"00\" is no period code";
    // empty when the layout holds.
    static std::vector<std::string> Check(const Poco::XML::Document& document);
};

} // namespace tarn
