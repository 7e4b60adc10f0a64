// The automatic edits of the plant settings that the system makes itself on
// behalf of the ECHONET side: PV start-up date, ECHONET device information and
// the registration of discovered devices.

#include "config/system_setting_xml_manager.h"

#include "common/constants.h"
#include "common/file_util.h"
#include "log/logger_log.h"

#include <exception>
#include <mutex>
#include <utility>

namespace tarn {

namespace {

// The ECHONET devices live on this channel.
const std::string kEchonetChannel = "4";
// Attribute of the channel list element. AddAutoInputDevice writes it only when it appends an
// address, not when it replaces one.
const std::string kXmlMaxDeviceId = "maxDeviceId";
// Path handed to GetPath to reach the address list of the channel whose number attribute is 4.
const std::string kEchonetAddressListPath =
    kXmlChannelList + "/" + kXmlChannel + "[" + kXmlChannelNo + ":" + kEchonetChannel + "]/" + kXmlAddressList;

// Guards the two senders below. It is held only while they are copied or replaced, not while one
// of them runs.
std::mutex g_senderMutex;
SystemSettingXmlManager::SettingSender g_settingSender;
SystemSettingXmlManager::RelocateSender g_relocateSender;

// Deep copy by recursion: name, attributes, value and all descendants, with the child order kept.
// The copy shares no nodes with the source, so it can serve as the undo image of a tree that is
// edited afterwards, or be handed to another tree that will own it.
std::unique_ptr<XmlNode> CloneNode(const XmlNode& node)
{
    auto copy = std::make_unique<XmlNode>(node.name);
    copy->attributes = node.attributes;
    copy->value = node.value;
    for (const auto& child : node.children)
        copy->AddChild(CloneNode(*child));
    return copy;
}

// The first direct child of that name.
const XmlNode* FindChild(const XmlNode& parent, const std::string& name)
{
    for (const auto& child : parent.children) {
        if (child->name == name)
            return child.get();
    }
    return nullptr;
}

void AddTextChild(XmlNode& parent, const std::string& name, const std::string& text)
{
    auto child = std::make_unique<XmlNode>(name);
    child->SetValue(text);
    parent.AddChild(std::move(child));
}

// The child list element of deviceList, created when missing.
XmlNode* GetOrAddList(XmlNode& deviceList, const std::string& name)
{
    // An existing list is reused, so entries already in it stay. The returned pointer is not
    // owning; the node belongs to deviceList.
    XmlNode* list = deviceList.GetPath(name);
    return list != nullptr ? list : deviceList.AddChild(std::make_unique<XmlNode>(name));
}

// A device-list entry of an ECHONET device, without the solar-only children.
std::unique_ptr<XmlNode> CreateEntry(const std::string& element, const std::string& no, const std::string& deviceName,
                                     const std::string& model, const std::string& serial)
{
    auto entry = std::make_unique<XmlNode>(element);
    entry->SetAttribute(kEchoXmlDeviceName, deviceName);
    entry->SetAttribute(kEchoXmlModel, model);
    // A new entry starts with the replace mark at "0". ReplaceDeviceEntry takes over only entries
    // whose mark is "1", so a freshly added device is not overwritten by the next one found.
    AddTextChild(*entry, kEchoXmlReplace, "0");
    AddTextChild(*entry, kEchoXmlEnableSummary, "1");
    AddTextChild(*entry, kEchoXmlCommunicationAddress, no);
    AddTextChild(*entry, kEchoXmlSerialNumber, serial);
    return entry;
}

// False means not sent, whether no sender is set, the sender reported failure or it threw a
// std::exception. SyncEdit treats these cases alike and undoes the edit.
bool SendSettings()
{
    SystemSettingXmlManager::SettingSender sender;
    {
        // The sender is copied under the lock and called after its release, so a slow send does
        // not block SetCloudSenders and a sender may itself call SetCloudSenders without a
        // deadlock.
        std::lock_guard<std::mutex> lock(g_senderMutex);
        sender = g_settingSender;
    }
    if (!sender)
        return false;
    try {
        return sender();
    } catch (const std::exception& e) {
        LoggerLog::Error(SystemSettingXmlManager::kTag, std::string("Setting sender failed [") + e.what() + "]");
    }
    return false;
}

// Same pattern as SendSettings, with the list of device texts passed through. An absent sender or
// a std::exception gives false.
bool SendRelocate(const std::vector<std::string>& devices)
{
    SystemSettingXmlManager::RelocateSender sender;
    {
        std::lock_guard<std::mutex> lock(g_senderMutex);
        sender = g_relocateSender;
    }
    if (!sender)
        return false;
    try {
        return sender(devices);
    } catch (const std::exception& e) {
        LoggerLog::Error(SystemSettingXmlManager::kTag, std::string("Relocate sender failed [") + e.what() + "]");
    }
    return false;
}

// The current file's tree, or null with an Error line naming the edit.
XmlNodePtr LoadTreeForEdit(const std::string& edit)
{
    // Callers hold the edit lock around this load and the later CommitEdit, so that no other edit
    // made under that lock can write the file between the read and the write.
    XmlNodePtr tree = SystemSettingXmlManager::LoadCurrentSettingNode();
    if (!tree)
        LoggerLog::Error(SystemSettingXmlManager::kTag, edit + " failed. [SystemSetting.xml not readable]");
    return tree;
}

} // namespace

// Both senders are swapped under one lock. Passing an empty one switches that kind of sending off:
// the matching send function then returns false, which makes edits fail while the cloud is
// available.
void SystemSettingXmlManager::SetCloudSenders(SettingSender settingSender, RelocateSender relocateSender)
{
    std::lock_guard<std::mutex> lock(g_senderMutex);
    g_settingSender = std::move(settingSender);
    g_relocateSender = std::move(relocateSender);
}

// Stores the date text as given, adding the element if it is missing. Unlike SetEchonetDeviceInfo
// it does not compare with the stored text, so setting the same date again still writes the file
// and sends it.
bool SystemSettingXmlManager::SetPvStartupDate(const std::string& date)
{
    // Declared outside the locked block because SyncEdit needs both after the edit lock has been
    // released. The send can take long, and other edits must not wait for it.
    ModelPtr committed;
    XmlNodePtr original;
    {
        EditLock edit(editMutex_);
        XmlNodePtr tree = LoadTreeForEdit("SetPvStartupDate");
        if (!tree)
            return false;
        // The copy has to be taken before the first change to the tree, since UndoEdit writes
        // exactly this state back.
        original = CloneNode(*tree);
        XmlNode* general = tree->GetPath(kXmlGeneral);
        if (general == nullptr) {
            LoggerLog::Error(kTag, "SetPvStartupDate failed. [general not found]");
            return false;
        }
        XmlNode* element = general->GetPath(kXmlPvStartupDate);
        if (element != nullptr)
            element->SetValue(date);
        else
            AddTextChild(*general, kXmlPvStartupDate, date);
        // Runs before CommitEdit so that the attribute changes end up in the written file and in
        // the parsed model as well.
        UpdateLoggerAttributes(tree.get(), true);
        committed = CommitEdit(tree);
        if (!committed)
            return false;
    }
    return SyncEdit(committed, original, std::string());
}

// Fills in the four ECHONET device texts. True also covers the case that nothing had to change;
// false means the edit was not committed, or was committed but could not be sent.
bool SystemSettingXmlManager::SetEchonetDeviceInfo(const std::string& pcsSerial,
                                                   const std::string& storageBatterySerial,
                                                   const std::string& bMConnectSerial,
                                                   const std::string& storageBatteryRevision)
{
    // Pairs each element name with its argument by pointer, so the strings are not copied. The
    // table drives both the filling of an existing element and the creation of a new one.
    const std::pair<const std::string*, const std::string*> fields[] = {
        {&kXmlPcsSerial, &pcsSerial},
        {&kXmlStorageBatterySerial, &storageBatterySerial},
        {&kXmlBMConnectSerial, &bMConnectSerial},
        {&kXmlStorageBatteryRevision, &storageBatteryRevision},
    };
    ModelPtr committed;
    XmlNodePtr original;
    {
        EditLock edit(editMutex_);
        XmlNodePtr tree = LoadTreeForEdit("SetEchonetDeviceInfo");
        if (!tree)
            return false;
        original = CloneNode(*tree);
        XmlNode* general = tree->GetPath(kXmlGeneral);
        if (general == nullptr) {
            LoggerLog::Error(kTag, "SetEchonetDeviceInfo failed. [general not found]");
            return false;
        }
        bool changed = false;
        XmlNode* info = general->GetPath(kXmlEchonetDeviceInfo);
        if (info != nullptr) {
            // Only empty children are filled, and only a new text is a change:
            // an unchanged run must neither write nor send anything.
            for (const auto& child : info->children) {
                // A stored text wins over the argument: a child holding "A1" stays "A1" when "B2"
                // is passed, while an empty child becomes "B2". Children that are absent from an
                // existing element are not added.
                if (!child->value.empty())
                    continue;
                for (const auto& field : fields) {
                    if (child->name == *field.first && !field.second->empty()) {
                        child->SetValue(*field.second);
                        changed = true;
                    }
                }
            }
        } else {
            // All four children are created, even for empty arguments. That lets a later call fill
            // them, because the branch above only touches children that already exist.
            auto created = std::make_unique<XmlNode>(kXmlEchonetDeviceInfo);
            for (const auto& field : fields)
                AddTextChild(*created, *field.first, *field.second);
            general->AddChild(std::move(created));
            changed = true;
        }
        // Leaves before CommitEdit and SyncEdit, so the file, the model and the cloud are all left
        // alone.
        if (!changed)
            return true;
        UpdateLoggerAttributes(tree.get(), true);
        committed = CommitEdit(tree);
        if (!committed)
            return false;
    }
    return SyncEdit(committed, original, std::string());
}

// Registers a discovered device in two places of one tree, the device list for its type and the
// address list of channel 4, then commits and sends both as one edit. maxDeviceId and replacedNo
// are written only on full success, so after false the caller's values are unchanged. A type that
// matches no known kind gets only the address entry.
bool SystemSettingXmlManager::AddAutoInputDevice(const XmlNodePtr& node, const std::string& serial,
                                                 int32_t& maxDeviceId, const std::string& solarAddress,
                                                 std::string& replacedNo)
{
    if (!node)
        return false;
    const std::string type = node->GetChildValue(kXmlType);
    const std::string deviceName = node->GetChildValue(kXmlDeviceName);
    const std::string model = node->GetChildValue(kXmlModel);
    const std::string no = node->GetAttribute(kXmlAddressNo);

    // One row per type that shares the replace-or-append handling: the type text, the list it
    // belongs to and the function that builds its entry. A further type of this sort needs only a
    // new row.
    struct DeviceListKind
    {
        const std::string* type;
        const std::string* list;
        std::unique_ptr<XmlNode> (*create)(const std::string&, const std::string&, const std::string&,
                                           const std::string&);
    };
    const DeviceListKind kinds[] = {
        {&kEchoTypeHouseHoldSolarPowerGeneration, &kEchoXmlHouseHoldSolarPowerGenerationDeviceList,
         &CreateHouseHoldSolarPowerGenerationDeviceNode},
        {&kEchoTypeStorageBattery, &kEchoXmlStorageBatteryDeviceList, &CreateStorageBatteryDeviceNode},
        {&kEchoTypeSmartMeter, &kEchoXmlSmartMeterDeviceList, &CreateSmartMeterDeviceNode},
    };
    const DeviceListKind* kind = nullptr;
    for (const auto& candidate : kinds) {
        if (type == *candidate.type)
            kind = &candidate;
    }
    // Kept out of the table because a meter goes to a different list, is built from two arguments
    // instead of four and is always appended, without looking for an entry to replace.
    const bool universalMeter = type == kEchoTypeUniversalMeter;

    ModelPtr committed;
    XmlNodePtr original;
    // Working copies of the in/out parameters. They are handed to the caller at the very end,
    // after the send has succeeded.
    int32_t newMaxDeviceId = maxDeviceId;
    std::string newReplacedNo;
    {
        EditLock edit(editMutex_);
        XmlNodePtr tree = LoadTreeForEdit("AddAutoInputDevice");
        if (!tree)
            return false;
        original = CloneNode(*tree);

        XmlNode* deviceList = tree->GetPath(kXmlDeviceList);
        // Only the known kinds write to the device list, so its absence is an error for them
        // alone.
        if ((kind != nullptr || universalMeter) && deviceList == nullptr) {
            LoggerLog::Error(kTag, "AddAutoInputDevice failed. [deviceList not found]");
            return false;
        }
        bool replaced = false;
        std::string formerName;
        if (kind != nullptr) {
            XmlNode* list = GetOrAddList(*deviceList, *kind->list);
            // An entry marked for replacement is preferred. A new one is appended only when none
            // carries the mark, and formerName then stays empty.
            replaced = ReplaceDeviceEntry(list, no, deviceName, model, serial, formerName);
            if (!replaced)
                list->AddChild(kind->create(no, deviceName, model, serial));
        } else if (universalMeter) {
            XmlNode* meters = GetOrAddList(*deviceList, kMeterXmlElectricityMeterList);
            meters->AddChild(CreateElectricityMeterNode(no, deviceName));
            // Links the meter to the solar device at solarAddress. A miss, for instance an empty
            // solarAddress or no solar list yet, is only logged; the meter and its address are
            // still registered.
            if (!SetVirtualPcsInfo(deviceList->GetPath(kEchoXmlHouseHoldSolarPowerGenerationDeviceList),
                                   kEchonetChannel, no, solarAddress))
                LoggerLog::Error(kTag, "Could not Set VirtualPcsInfo.");
        }

        // From here a failure simply drops the tree in memory. The device list changes above have
        // not reached the file, so no undo is needed.
        XmlNode* addressList = tree->GetPath(kEchonetAddressListPath);
        if (addressList == nullptr) {
            LoggerLog::Error(kTag, "AddAutoInputDevice failed. [channel 4 not found]");
            return false;
        }
        if (replaced) {
            // The new device takes over the address entry found by the former device's name, so
            // the count of addresses and maxDeviceId stay as they are.
            newReplacedNo = ReplaceChannelAddress(addressList, node.get(), formerName, deviceName, model);
            if (newReplacedNo.empty()) {
                LoggerLog::Error(kTag, "AddAutoInputDevice failed. [address of the replaced device not found] [" +
                                           formerName + "]");
                return false;
            }
        } else {
            // A new address raises the highest id by one: with maxDeviceId 7 the attribute becomes
            // "8", and the caller receives 8 after the send.
            ++newMaxDeviceId;
            // The channel list is known to exist here, because the address list found above lies
            // beneath it.
            tree->GetPath(kXmlChannelList)->SetAttribute(kXmlMaxDeviceId, std::to_string(newMaxDeviceId));
            // The caller keeps its node, and the tree owns its children, so a copy is inserted.
            addressList->AddChild(CloneNode(*node));
        }
        UpdateLoggerAttributes(tree.get(), true);
        committed = CommitEdit(tree);
        if (!committed)
            return false;
    }
    // The relocate text joins channel and address number with a semicolon; number "12" gives
    // "4;12". If either send fails, SyncEdit has already tried to undo the commit.
    if (!SyncEdit(committed, original, kEchonetChannel + ";" + no))
        return false;
    maxDeviceId = newMaxDeviceId;
    replacedNo = newReplacedNo;
    return true;
}

// Reuses the first entry whose replace mark is "1" for the new device and returns true; later
// marked entries wait for further calls. formerName is set only in that case.
bool SystemSettingXmlManager::ReplaceDeviceEntry(XmlNode* list, const std::string& no, const std::string& deviceName,
                                                 const std::string& model, const std::string& serial,
                                                 std::string& formerName)
{
    if (list == nullptr)
        return false;
    for (const auto& entry : list->children) {
        const XmlNode* replace = FindChild(*entry, kEchoXmlReplace);
        if (replace == nullptr || replace->value != "1")
            continue;
        // Must be read before the attribute is overwritten, because ReplaceChannelAddress later
        // finds the matching address by this old name.
        formerName = entry->GetAttribute(kEchoXmlDeviceName);
        entry->SetAttribute(kEchoXmlDeviceName, deviceName);
        entry->SetAttribute(kEchoXmlModel, model);
        // Clearing the mark to "0" ends the replacement, so the next device cannot take the same
        // entry. Children not named here, such as the virtual PCS ones, keep their values.
        for (const auto& child : entry->children) {
            if (child->name == kEchoXmlReplace)
                child->SetValue("0");
            else if (child->name == kEchoXmlCommunicationAddress)
                child->SetValue(no);
            else if (child->name == kEchoXmlSerialNumber)
                child->SetValue(serial);
        }
        return true;
    }
    return false;
}

std::unique_ptr<XmlNode> SystemSettingXmlManager::CreateHouseHoldSolarPowerGenerationDeviceNode(
    const std::string& no, const std::string& deviceName, const std::string& model, const std::string& serial)
{
    auto entry = CreateEntry(kEchoXmlHouseHoldSolarPowerGenerationDevice, no, deviceName, model, serial);
    // The two empty children are placeholders that SetVirtualPcsInfo fills later. It only sets
    // children that exist and would otherwise have nothing to write to.
    AddTextChild(*entry, kEchoXmlVirtualPcsInterface, std::string());
    AddTextChild(*entry, kEchoXmlVirtualPcsCommunicationAddress, std::string());
    return entry;
}

// The signature matches the other two device factories, since AddAutoInputDevice calls all three
// through one function pointer type.
std::unique_ptr<XmlNode> SystemSettingXmlManager::CreateStorageBatteryDeviceNode(const std::string& no,
                                                                                 const std::string& deviceName,
                                                                                 const std::string& model,
                                                                                 const std::string& serial)
{
    return CreateEntry(kEchoXmlStorageBatteryDevice, no, deviceName, model, serial);
}

std::unique_ptr<XmlNode> SystemSettingXmlManager::CreateSmartMeterDeviceNode(const std::string& no,
                                                                             const std::string& deviceName,
                                                                             const std::string& model,
                                                                             const std::string& serial)
{
    return CreateEntry(kEchoXmlSmartMeterDevice, no, deviceName, model, serial);
}

std::unique_ptr<XmlNode> SystemSettingXmlManager::CreateElectricityMeterNode(const std::string& no,
                                                                             const std::string& deviceName)
{
    auto meter = std::make_unique<XmlNode>(kMeterXmlElectricityMeter);
    meter->SetAttribute(kMeterXmlMeterName, deviceName);
    meter->SetAttribute(kMeterXmlUse, "0");
    meter->SetAttribute(kMeterXmlModel, kVirtualPcsModel);
    meter->SetAttribute(kMeterXmlSerial, std::string());
    auto settings = std::make_unique<XmlNode>(kMeterXmlAlternatePcsSettings);
    // Only the interface, which is channel 4, and the address depend on the context; the rest are
    // fixed initial values. The second member is a string by value so that literals can be mixed
    // with variables.
    const std::pair<const std::string*, std::string> children[] = {
        {&kMeterXmlRs485Interface, kEchonetChannel},
        {&kMeterXmlCommunicationAddress, no},
        {&kMeterXmlTimeout, "500"},
        {&kMeterXmlRs485Mode, "1"},
        {&kMeterXmlExpressionNo, "0"},
        {&kMeterXmlDelimiterType, "1"},
        {&kMeterXmlDelimiterBytes, "0"},
        {&kMeterXmlRatedOutput, "0"},
        {&kMeterXmlSolarBatteryPower, "0"},
        {&kMeterXmlSelectedModuleField, "1"},
    };
    for (const auto& child : children)
        AddTextChild(*settings, *child.first, child.second);
    meter->AddChild(std::move(settings));
    return meter;
}

// Finds the solar entry by its communication address and stores the meter's interface and address
// in it. With solarAddress "3" and address "9", the first entry whose address is "3" receives
// interface "4" and address "9". False means that nothing was changed.
bool SystemSettingXmlManager::SetVirtualPcsInfo(XmlNode* list, const std::string& pcsInterface,
                                                const std::string& address, const std::string& solarAddress)
{
    if (list == nullptr || address.empty() || solarAddress.empty())
        return false;
    for (const auto& entry : list->children) {
        const XmlNode* communicationAddress = FindChild(*entry, kEchoXmlCommunicationAddress);
        if (communicationAddress == nullptr || communicationAddress->value != solarAddress)
            continue;
        for (const auto& child : entry->children) {
            if (child->name == kEchoXmlVirtualPcsInterface)
                child->SetValue(pcsInterface);
            else if (child->name == kEchoXmlVirtualPcsCommunicationAddress)
                child->SetValue(address);
        }
        return true;
    }
    return false;
}

// Rewrites the first address whose device name equals oldName with the data of the new device, and
// returns that address's number attribute, which is itself left unchanged. An empty result tells
// the caller that no address was found, and it then abandons the edit.
std::string SystemSettingXmlManager::ReplaceChannelAddress(XmlNode* addressList, const XmlNode* node,
                                                           const std::string& oldName, const std::string& newName,
                                                           const std::string& model)
{
    if (addressList == nullptr || node == nullptr)
        return std::string();
    // Children taken over from the new node in full. Name and model are not listed because they
    // come from the arguments.
    const std::string* const copied[] = {&kXmlManufacturer, &kXmlModelVersion, &kXmlDeviceSettingFile,
                                         &kXmlIgnoreMeasurementList, &kXmlIdentificationNumber};
    for (const auto& address : addressList->children) {
        if (address->name != kXmlAddress)
            continue;
        const XmlNode* name = FindChild(*address, kXmlDeviceName);
        if (name == nullptr || name->value != oldName)
            continue;
        for (const auto& child : address->children) {
            if (child->name == kXmlDeviceName) {
                child->SetValue(newName);
                continue;
            }
            if (child->name == kXmlModel) {
                child->SetValue(model);
                continue;
            }
            for (const std::string* copiedName : copied) {
                if (child->name != *copiedName)
                    continue;
                // The whole content is taken, so an ignore list of the former
                // device does not stay behind under the new one.
                const XmlNode* source = FindChild(*node, *copiedName);
                // A child that the new node lacks is emptied rather than kept, so no value of the
                // former device survives in it.
                child->SetValue(source != nullptr ? source->value : std::string());
                child->children.clear();
                if (source != nullptr) {
                    for (const auto& grandChild : source->children)
                        child->AddChild(CloneNode(*grandChild));
                }
            }
        }
        return address->GetAttribute(kXmlAddressNo);
    }
    return std::string();
}

// Parses, writes and publishes, in that order. A tree that does not parse never reaches the file,
// and null tells the caller that the published model is still the old one.
SystemSettingXmlManager::ModelPtr SystemSettingXmlManager::CommitEdit(const XmlNodePtr& tree)
{
    // The edit methods and UndoEdit already hold this mutex when they call, so it has to be
    // lockable again by the same thread.
    EditLock edit(editMutex_);
    ModelPtr model = ParseSettingNode(tree);
    if (!model)
        return nullptr;
    // The file first: the model changes only when the write went through.
    if (!tree->WriteFile(FileUtil::GetInstance()->GetSystemSettingXmlPath(), kFileMode))
        return nullptr;
    Publish(model);
    return model;
}

// Runs after the commit and without the edit lock. With no cloud available the local commit is
// enough and counts as success; otherwise a failed send rolls the edit back and returns false.
bool SystemSettingXmlManager::SyncEdit(const ModelPtr& committed, const XmlNodePtr& original,
                                       const std::string& relocateText)
{
    if (!committed->IsCloudAvailable())
        return true;
    if (!SendSettings()) {
        LoggerLog::Error(kTag, "Could not send SystemSetting.xml to the cloud.");
        UndoEdit(committed, original);
        return false;
    }
    // Only AddAutoInputDevice passes a text here; the other two edits are complete once the
    // settings have been sent.
    if (relocateText.empty())
        return true;
    // Read again after the settings were sent, so the undo below compares with the model published
    // at this moment and gives way only to one published during the relocate send.
    ModelPtr synced = GetModel();
    if (!SendRelocate({relocateText})) {
        LoggerLog::Warn(kTag, "Send RelocateDevice failed.");
        UndoEdit(synced, original);
        return false;
    }
    return true;
}

void SystemSettingXmlManager::UndoEdit(const ModelPtr& expected, const XmlNodePtr& original)
{
    EditLock edit(editMutex_);
    // Sending happens unlocked, so another edit may have been published meanwhile. Writing the
    // original back would then wipe out that edit too, hence the undo is skipped unless the
    // expected model is still the current one.
    if (GetModel() != expected) {
        LoggerLog::Warn(kTag, "Edit not undone, SystemSetting.xml was replaced meanwhile.");
        return;
    }
    // Goes through CommitEdit, so file and model return to the old state together. Nothing is sent
    // to the cloud from here.
    if (!CommitEdit(original))
        LoggerLog::Error(kTag, "Undo of the edit failed.");
}

} // namespace tarn
