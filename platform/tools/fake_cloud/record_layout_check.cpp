#include "fake_cloud/record_layout_check.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/NumberParser.h>

#include <set>

namespace tarn {

std::vector<std::string> RecordLayoutCheck::Check(const Poco::XML::Document& document)
{
    std::vector<std::string> violations;
    Poco::AutoPtr<Poco::XML::NodeList> records = document.getElementsByTagName("p");
    std::set<std::string> endedDays;
    std::string day;
    std::string previousId;
    std::string previousTime;
    int previousX = 0;
    for (unsigned long i = 0; i < records->length(); ++i) {
        const auto* p = static_cast<const Poco::XML::Element*>(records->item(i));
        const std::string id = p->getAttribute("commonid");
        const std::string time = p->getAttribute("t");
        const std::string where = "p[" + std::to_string(i) + "] ";
        int x = 0;
        if (time.size() < 8 || !Poco::NumberParser::tryParse(p->getAttribute("x"), x)) {
            violations.push_back(where + "has no day or no x: t=" + time + " x=" + p->getAttribute("x"));
            continue;
        }
        const std::string recordDay = time.substr(0, 8);
        const bool newBlock = recordDay != day;
        if (newBlock) {
            if (!day.empty())
                endedDays.insert(day);
            if (endedDays.count(recordDay) != 0)
                violations.push_back(where + "day " + recordDay + " comes again after another day's block");
            day = recordDay;
        } else if (id < previousId || (id == previousId && time <= previousTime)) {
            violations.push_back(where + "(" + id + ", " + time + ") after (" + previousId + ", " + previousTime +
                                 ")");
        }
        const int expected = newBlock || id != previousId ? 1 : previousX + 1;
        if (x != expected) {
            violations.push_back(where + "x=" + std::to_string(x) + (expected == 1 ? " starts" : " continues") +
                                 " commonid " + id + " (x=" + std::to_string(expected) + " expected)");
        }
        previousId = id;
        previousTime = time;
        previousX = x;
    }
    return violations;
}

} // namespace tarn
