#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <Poco/DOM/Node.h>

#include "common/xml_node.h"
#include "echonet/echonet_device.h"
#include "echonet/echonet_lite.h"

namespace tarn {

// The readers and the writer of the ECHONET Lite device-definition files
// (root "lggrdev:EchonetLiteDevices", in the device-definition folder beside
// the RS485 ones). Element names are compared as written, prefix included.
// No state; nothing here throws.
class EchonetDeviceOperationFactory
{
public:
    static const std::string kTag; // "EchonetDeviceOperationFactory"

    virtual ~EchonetDeviceOperationFactory() = default;

    // The root of the file at path, or empty: for another root without a
    // line, for a file that cannot be read or parsed with a Warn line.
    static XmlNodePtr LoadDeviceXmlPath(const std::string& path);
    // The same for a file of the device-definition folder; a name that is
    // not a plain name gives empty.
    static XmlNodePtr LoadDeviceXmlFile(const std::string& name);
    // The definition of a loaded root, or empty when its first child is not
    // "lggrdev:Device". The device is read for the scales of unit
    // properties.
    static std::shared_ptr<EchonetDevice> CreateEchonetDevice(
        const XmlNodePtr& root, const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device);
    // Writes a received definition (element, the same as root in its DOM)
    // to the file its "FileName" names, replacing it. False without a
    // FileName, for a name that is not plain, or when the write fails.
    static bool WriteDeviceXml(const XmlNode& root, const Poco::XML::Node* element);
    // True for a whole number text; an invalid one other than the empty
    // text is logged.
    static bool IsValidNumber(const std::string& text);
    // The decimal scale of the unit property epc: the "sf" of the first
    // scale row of the holder aimed at it whose "value" is what the device
    // reads for the row's "Epc"; 0 when none matches or a read fails.
    static int16_t ReadUnitScaleFactor(uint16_t epc, const XmlNode* holder,
                                       const std::shared_ptr<EchonetLite::EchonetDeviceInfo>& device);
};

} // namespace tarn
