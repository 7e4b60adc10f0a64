/*
 * Walks the p elements of a document once, in document order, and collects a text for each
 * departure from the expected layout. Each record first has its own fields judged by FormFault,
 * then its place judged against the day, commonid, time and x carried over from the records before
 * it. One record can therefore yield several violations. Nothing is kept between calls.
 */
#include "fake_cloud/record_layout_check.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/DateTime.h>
#include <Poco/NumberParser.h>

#include <cstdint>
#include <limits>
#include <set>

namespace tarn {
namespace {

// A decimal integer as the record writes one: an optional minus, no leading
// zero, within 32 bits.
bool IsInt32Text(const std::string& text)
{
    // Index of the first digit. The limit of ten digits keeps stoll below from overflowing; the
    // exact bound is left to the last line: 2147483648 has ten digits and is turned down only
    // there, while -2147483648 passes.
    const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == digits || text.size() - digits > 10 || (text[digits] == '0' && text.size() > digits + 1) ||
        text == "-0")
        return false;
    for (std::size_t i = digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    const long long value = std::stoll(text);
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// "YYYYMMDDHHMMSS" of a real time.
bool IsRecordTime(const std::string& text)
{
    if (text.size() != 14)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    // Only digits get this far, so stoi cannot throw. From 20261216021800 the calls take 2026, 12,
    // 16, 02, 18 and 00.
    const auto field = [&](std::size_t at, std::size_t size) { return std::stoi(text.substr(at, size)); };
    return Poco::DateTime::isValid(field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), field(12, 2));
}

// What is wrong with the fields of one record, empty when nothing: sc one of
// the period codes "01" to "05", fs and the value 32-bit integers, t a time,
// commonid a text without control characters.
std::string FormFault(const Poco::XML::Element& p)
{
    // Only the first fault is reported. A missing attribute reads as an empty text and fails like
    // a wrong one.
    const std::string sc = p.getAttribute("sc");
    if (sc.size() != 2 || sc[0] != '0' || sc[1] < '1' || sc[1] > '5')
        return "sc=\"" + sc + "\" is no period code";
    if (!IsInt32Text(p.getAttribute("fs")))
        return "fs=\"" + p.getAttribute("fs") + "\" is no 32-bit integer";
    if (!IsInt32Text(p.innerText()))
        return "value \"" + p.innerText() + "\" is no 32-bit integer";
    if (!IsRecordTime(p.getAttribute("t")))
        return "t=\"" + p.getAttribute("t") + "\" is no time";
    const std::string id = p.getAttribute("commonid");
    if (id.empty())
        return "commonid is empty";
    for (const char c : id) {
        // Without the cast, UTF-8 bytes above 0x7F would be negative where char is signed and
        // count as control characters.
        if (static_cast<unsigned char>(c) < 0x20)
            return "commonid holds a control character";
    }
    return std::string();
}

} // namespace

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
        const std::string fault = FormFault(*p);
        if (!fault.empty())
            violations.push_back(where + fault);
        int x = 0;
        // Such a record cannot be placed, so the carried values stay as they are and the next
        // record is compared with the last one that could.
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
        // Counts on from the x that was written, not from the one expected: x of 1, 3, 4 under one
        // commonid gives a single violation, at the 3.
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
