/*
 * Builds the simulated plant from XML and reads later sets of faults against it. Load reads the
 * file and hands its text to Parse, which walks the channels, has ParseDevice build each device
 * with its registers, exchanges and fault, and stores it through AddDevice under channel and
 * address. ParseFaults uses the same helpers on a separate document, but needs a finished plant,
 * since a device fault is checked against the device it names. Errors travel up through the error
 * string, and the outer levels put the channel, address and file in front.
 */
#include "plant.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/Node.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/Exception.h>
#include <Poco/SAX/XMLReader.h>

#include <fstream>
#include <sstream>

#include "ascii_device.h"
#include "block_layout.h"
#include "check_code.h"
#include "modbus_rtu_device.h"
#include "modbus_tcp_device.h"

namespace tarn {
namespace rs485d {
namespace {

using Poco::XML::Element;
using Poco::XML::Node;

Attributes AttributesOf(const Element* element)
{
    Attributes attributes;
    // Poco hands over this map with a reference that the caller must release, which AutoPtr does.
    Poco::AutoPtr<Poco::XML::NamedNodeMap> map = element->attributes();
    for (unsigned long i = 0; i < map->length(); ++i) {
        attributes[map->item(i)->nodeName()] = map->item(i)->nodeValue();
    }
    return attributes;
}

// Text and comments between the elements are skipped. The pointers belong to the document, so they
// must not outlive it.
std::vector<const Element*> ChildElements(const Node* parent)
{
    std::vector<const Element*> children;
    for (const Node* child = parent->firstChild(); child != nullptr; child = child->nextSibling()) {
        if (child->nodeType() == Node::ELEMENT_NODE) {
            children.push_back(static_cast<const Element*>(child));
        }
    }
    return children;
}

Poco::AutoPtr<Poco::XML::Document> ParseDocument(const std::string& text, std::string& error)
{
    try {
        Poco::XML::DOMParser parser;
        // With both features off, references to external entities are not followed, and the result
        // depends on the given text alone.
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
        return parser.parseString(text);
    } catch (const Poco::Exception& e) {
        error = "not well-formed XML: " + e.displayText();
    } catch (const std::exception& e) {
        error = std::string("not well-formed XML: ") + e.what();
    }
    // A null pointer tells the caller that error holds the reason.
    return {};
}

bool ParseRegisters(const Element* element, ModbusRegisters& registers, std::string& error)
{
    const Attributes attributes = AttributesOf(element);
    ModbusRegisters::Table table;
    if (!ModbusRegisters::ParseTable(TextAttribute(attributes, "table"), table)) {
        error = "Registers needs table holding or input";
        return false;
    }
    long start = 0;
    // NumberAttribute has a fallback for a missing attribute, so presence is tested separately;
    // otherwise a forgotten start would quietly become 0.
    if (attributes.count("start") == 0 || !NumberAttribute(attributes, "start", 0, 0xFFFF, 0, start, error)) {
        error = error.empty() ? "Registers needs a start" : error;
        return false;
    }
    std::vector<uint16_t> values;
    std::istringstream words(element->innerText());
    std::string word;
    // Values are separated by any white space and take consecutive addresses: start 10 with the
    // text "5 7" sets register 10 to 5 and 11 to 7. An empty text adds no registers and is no
    // error.
    while (words >> word) {
        long value = 0;
        if (!ParseNumber(word, 0, 0xFFFF, value)) {
            error = "register value [" + word + "] is no number from 0 to 65535";
            return false;
        }
        values.push_back(static_cast<uint16_t>(value));
    }
    return registers.Add(table, static_cast<uint32_t>(start), values, error);
}

// Used for the plant file and for later fault texts, so both refuse a kind that the device does
// not accept.
bool ParseDeviceFault(const Attributes& attributes, const SimulatedDevice& device, DeviceFault& fault,
                      std::string& error)
{
    if (!DeviceFault::Parse(attributes, fault, error)) {
        return false;
    }
    if (!device.Accepts(fault.kind)) {
        error = "a " + device.Protocol() + " device has no fault " + DeviceFault::KindName(fault.kind);
        return false;
    }
    return true;
}

// Returns null with error set on failure. Faults go into the table before the device is stored in
// the plant; that works because Parse drops the whole plant, table included, when anything fails.
std::unique_ptr<SimulatedDevice> ParseDevice(const Element* element, int channel, int address,
                                             FaultTable& faults, std::string& error)
{
    const Attributes attributes = AttributesOf(element);
    const std::string& name = element->nodeName();
    std::unique_ptr<SimulatedDevice> device;
    // Stays null for the Modbus devices, which is how an Exchange child is refused for them below.
    AsciiDevice* ascii = nullptr;
    if (name == "ModbusRtu" || name == "ModbusTcp") {
        const std::string idName = name == "ModbusRtu" ? "slave" : "unit";
        long id = 0;
        if (attributes.count(idName) == 0 || !NumberAttribute(attributes, idName, 0, 255, 0, id, error)) {
            // An error from NumberAttribute is kept, since it is more exact; the general text is
            // for the missing attribute.
            error = error.empty() ? name + " needs " + idName : error;
            return nullptr;
        }
        if (name == "ModbusRtu") {
            device = std::make_unique<ModbusRtuDevice>(static_cast<int>(id));
        } else {
            device = std::make_unique<ModbusTcpDevice>(static_cast<int>(id));
        }
    } else if (name == "Ascii") {
        const std::string check = TextAttribute(attributes, "check");
        std::vector<uint8_t> trailer;
        if (!CheckCode::IsAsciiForm(check)) {
            error = "Ascii needs check BCC-1, BCC-2, BCC-3 or BCC-4, not [" + check + "]";
            return nullptr;
        }
        if (!Plant::DecodeText(TextAttribute(attributes, "trailer"), trailer)) {
            error = "bad trailer text";
            return nullptr;
        }
        auto text = std::make_unique<AsciiDevice>(check, trailer, TextAttribute(attributes, "id"));
        // Taken before the move, because device knows only the base class and AddExchange is
        // called on the derived one. The object itself does not move, so the pointer stays good.
        ascii = text.get();
        device = std::move(text);
    } else {
        error = "unknown device element [" + name + "]";
        return nullptr;
    }
    for (const Element* child : ChildElements(element)) {
        const std::string& childName = child->nodeName();
        // A device without a register set falls through to the unknown element error.
        if (childName == "Registers" && device->Registers() != nullptr) {
            if (!ParseRegisters(child, *device->Registers(), error)) {
                return nullptr;
            }
        } else if (childName == "Exchange" && ascii != nullptr) {
            const Attributes pair = AttributesOf(child);
            std::vector<uint8_t> request;
            std::vector<uint8_t> reply;
            // Presence is tested apart from decoding, because an empty text decodes without error
            // and would hide a missing attribute.
            if (pair.count("request") == 0 || pair.count("reply") == 0 ||
                !Plant::DecodeText(TextAttribute(pair, "request"), request) ||
                !Plant::DecodeText(TextAttribute(pair, "reply"), reply)) {
                error = "Exchange needs request and reply texts";
                return nullptr;
            }
            ascii->AddExchange(request, reply);
        } else if (childName == "Fault") {
            DeviceFault fault;
            if (!ParseDeviceFault(AttributesOf(child), *device, fault, error)) {
                return nullptr;
            }
            // A device has room for one fault, so a second Fault child replaces the first.
            faults.SetDeviceFault(channel, address, fault);
        } else {
            error = "unknown element [" + childName + "] in " + name;
            return nullptr;
        }
    }
    return device;
}

} // namespace

bool Plant::DecodeText(const std::string& text, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes.push_back(static_cast<uint8_t>(text[i]));
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes.push_back('\\');
            ++i;
            continue;
        }
        long value = 0;
        // The escape takes four characters, from i to i + 3, so the last must lie inside the text.
        // The test comes first to keep a cut-off escape such as \x4 from being read as one digit.
        if (i + 3 >= text.size() || text.compare(i, 2, "\\x") != 0 ||
            !ParseNumber("0x" + text.substr(i + 2, 2), 0, 255, value)) {
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(value));
        // Three steps here and one from the loop pass the four characters.
        i += 3;
    }
    return true;
}

std::unique_ptr<Plant> Plant::Load(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read plant file [" + path + "]";
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto plant = Parse(text.str(), error);
    if (!plant) {
        // Parse knows nothing of the file, so its name is added here.
        error = "plant file [" + path + "]: " + error;
    }
    return plant;
}

std::unique_ptr<Plant> Plant::Parse(const std::string& text, std::string& error)
{
    // Held until the function returns, because the element pointers below lead into this document.
    const auto document = ParseDocument(text, error);
    if (!document) {
        return nullptr;
    }
    const Element* root = document->documentElement();
    if (root == nullptr || root->nodeName() != "Plant") {
        error = "the root element is not Plant";
        return nullptr;
    }
    // Filled step by step and returned only at the end, so a caller gets a complete plant or null.
    auto plant = std::make_unique<Plant>();
    for (const Element* element : ChildElements(root)) {
        const Attributes attributes = AttributesOf(element);
        if (element->nodeName() == "ExchangeFault") {
            ExchangeFault fault;
            if (!ExchangeFault::Parse(attributes, fault, error)) {
                return nullptr;
            }
            plant->faults_.AddExchangeFault(fault);
            continue;
        }
        if (element->nodeName() != "Channel") {
            error = "unknown element [" + element->nodeName() + "] in Plant";
            return nullptr;
        }
        long channel = 0;
        if (attributes.count("number") == 0 ||
            !NumberAttribute(attributes, "number", 0, 0x7FFFFFFF, 0, channel, error)) {
            error = error.empty() ? "Channel needs a number" : error;
            return nullptr;
        }
        for (const Element* deviceElement : ChildElements(element)) {
            long address = 0;
            // A missing address gives the fallback 0, which lies outside the range and is caught
            // by the test for 0.
            if (!NumberAttribute(AttributesOf(deviceElement), "address", 1, static_cast<long>(kSlotCount), 0,
                                 address, error) ||
                address == 0) {
                error = error.empty() ? deviceElement->nodeName() + " needs an address from 1 to 31" : error;
                return nullptr;
            }
            auto device = ParseDevice(deviceElement, static_cast<int>(channel), static_cast<int>(address),
                                      plant->faults_, error);
            // The test for a null device comes first, so AddDevice runs only with a real one. The
            // error of either call gets the position in front, as in "channel 3 address 5: the
            // address is given twice".
            if (!device ||
                !plant->AddDevice(static_cast<int>(channel), static_cast<int>(address), std::move(device), error)) {
                error = "channel " + std::to_string(channel) + " address " + std::to_string(address) + ": " + error;
                return nullptr;
            }
        }
    }
    return plant;
}

// Takes ownership of the device, and on a false return the device is destroyed with the parameter.
// The pair of channel and address is the key, so the same address may occur on different channels,
// and a channel number may appear in several elements as long as the addresses differ.
bool Plant::AddDevice(int channel, int address, std::unique_ptr<SimulatedDevice> device, std::string& error)
{
    if (address < 1 || address > static_cast<int>(kSlotCount) || !device) {
        error = "address " + std::to_string(address) + " is outside 1 to 31";
        return false;
    }
    // Checked before the assignment, which would otherwise replace the earlier device without
    // notice.
    if (devices_.count({channel, address}) != 0) {
        error = "the address is given twice";
        return false;
    }
    devices_[{channel, address}] = std::move(device);
    return true;
}

// The plant keeps ownership; the pointer is good only while the plant holds the device.
SimulatedDevice* Plant::Find(int channel, int address) const
{
    const auto it = devices_.find({channel, address});
    return it == devices_.end() ? nullptr : it->second.get();
}

bool Plant::ParseFaults(const std::string& text, FaultTable& faults, std::string& error) const
{
    // Each text replaces the former set instead of adding to it. Because the table is emptied
    // first, a text that fails later leaves the faults read before the bad element, not the
    // earlier set.
    faults.Clear();
    // Blank text is the way to clear all faults; the XML parser would reject it as having no root
    // element.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        return true;
    }
    const auto document = ParseDocument(text, error);
    if (!document) {
        return false;
    }
    const Element* root = document->documentElement();
    if (root == nullptr || root->nodeName() != "Faults") {
        error = "the root element is not Faults";
        return false;
    }
    for (const Element* element : ChildElements(root)) {
        const Attributes attributes = AttributesOf(element);
        if (element->nodeName() == "ExchangeFault") {
            ExchangeFault fault;
            if (!ExchangeFault::Parse(attributes, fault, error)) {
                return false;
            }
            faults.AddExchangeFault(fault);
        } else if (element->nodeName() == "DeviceFault") {
            long channel = 0;
            long address = 0;
            // The fallback of -1 matches no device read from a plant file, so a missing channel or
            // address ends in the error for an unknown device below.
            if (!NumberAttribute(attributes, "channel", 0, 0x7FFFFFFF, -1, channel, error) ||
                !NumberAttribute(attributes, "address", 1, static_cast<long>(kSlotCount), -1, address, error)) {
                return false;
            }
            // The device has to be known before the fault is parsed, because it decides which
            // kinds are accepted.
            const SimulatedDevice* device = Find(static_cast<int>(channel), static_cast<int>(address));
            if (device == nullptr) {
                error = "DeviceFault names no device of the plant";
                return false;
            }
            DeviceFault fault;
            if (!ParseDeviceFault(attributes, *device, fault, error)) {
                return false;
            }
            faults.SetDeviceFault(static_cast<int>(channel), static_cast<int>(address), fault);
        } else {
            error = "unknown element [" + element->nodeName() + "] in Faults";
            return false;
        }
    }
    return true;
}

} // namespace rs485d
} // namespace tarn
