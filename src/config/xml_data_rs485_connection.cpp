/*
 * Matches one child element against the connection fields and stores its value. A derived record
 * offers each child here first and looks at the name itself only on false. A repeated element
 * overwrites the earlier value.
 */
#include "config/xml_data_rs485_connection.h"

#include "common/constants.h"
#include "config/xml_data_reader.h"

namespace tarn {

bool XmlDataRs485Connection::ParseConnectionField(const std::string& name, const std::string& text, const std::string& tag)
{
    // Every device list names these elements alike.
    if (name == kPcsXmlRs485Interface)
        rs485Interface_ = XmlDataReader::ToInt(text);
    else if (name == kPcsXmlCommunicationAddress)
        communicationAddress_ = XmlDataReader::ToInt(text);
    else if (name == kPcsXmlTimeout)
        timeout_ = XmlDataReader::ReadTimeout(text, tag);
    else if (name == kPcsXmlRs485Mode)
        rs485Mode_ = XmlDataReader::ToInt(text);
    else if (name == kPcsXmlExpressionNo)
        expressionNo_ = XmlDataReader::ToInt(text);
    else if (name == kPcsXmlDelimiterType)
        delimiterType_ = XmlDataReader::ToInt(text);
    else if (name == kPcsXmlDelimiterBytes)
        delimiterBytes_ = XmlDataReader::ReadDelimiterBytes(text, tag);
    else
        return false;
    // True means the name was recognised, even when the range check stored 0.
    return true;
}

} // namespace tarn
