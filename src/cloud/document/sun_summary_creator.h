#pragma once

#include "cloud/document/pv_xml_element.h"
#include "cloud/document/sun_summary_data_element.h"

#include <memory>

namespace tarn {

// Wraps upload records into a record set: `sun_summary_data` holding `d`
// (the logger's identity and the time of building) holding the records.
class SunSummaryCreator
{
public:
    virtual ~SunSummaryCreator();

    // The records in the given order under `d`; an empty list gives an empty
    // `d`. Missing logger identity is written as empty attributes.
    static std::unique_ptr<SunSummaryDataElement> Create(const PVXMLElementList& records);
};

} // namespace tarn
