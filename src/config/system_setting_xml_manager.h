#pragma once

#include "common/xml_node.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarn {

template <typename T>
class SingletonHolder;
class XmlDataChannelList;
class XmlDataContactList;
class XmlDataDeviceInfo;
class XmlDataDeviceList;
class XmlDataGeneral;
class XmlDataLoggerAttribute;
class XmlDeviceInfo;

// The plant settings, "SystemSetting.xml" of the settings folder: the parsed
// tree (written back whole, also elements the model does not know) and the
// typed model built from it.
//
// Readers on any thread get an immutable snapshot (Model) or parts of one by
// shared pointer; a reload builds a new snapshot and swaps it in, so a part a
// reader holds stays valid however often the settings change. A load or
// parse that fails leaves the snapshot in force. Read-modify-save sequences
// (commands, automatic edits) hold the edit lock from LockForEdit; every
// operation here that replaces or writes the settings takes it too, and it
// may be taken again on the same thread.
class SystemSettingXmlManager
{
public:
    static const std::string kTag;                  // "SystemSettingXmlManager"
    static const std::string kRootName;             // "logger"
    static const std::string kLoggerPackage;        // "vx-tkwlogger"
    static const std::string kCommunicationPackage; // "vx-tkwcommunication"
    static const std::string kRs485Package;         // "vx-librs485"
    static const std::string kContactPackage;       // "vx-libctif"
    // The file names the cloud identity of the plant: owner only.
    static constexpr unsigned int kFileMode = 0600;
    // The cloud states (GetCloudState): no device address in any channel,
    // cloud cooperation off (or no server address), cloud identity
    // incomplete, ready.
    static constexpr int kCloudStateNoDevice = 1;
    static constexpr int kCloudStateNoCooperation = 2;
    static constexpr int kCloudStateNoIdentity = 3;
    static constexpr int kCloudStateReady = 4;

    // One loaded state of the settings. Never changed once built; any part
    // may be missing (null).
    class Model
    {
    public:
        Model() = default;
        Model(std::shared_ptr<const XmlNode> root, std::shared_ptr<const XmlDataLoggerAttribute> loggerAttribute,
              std::shared_ptr<const XmlDataGeneral> general, std::shared_ptr<const XmlDataDeviceList> deviceList,
              std::shared_ptr<const XmlDataContactList> contactList,
              std::shared_ptr<const XmlDataChannelList> channelList);
        virtual ~Model();

        const std::shared_ptr<const XmlNode>& GetRoot() const { return root_; }
        const std::shared_ptr<const XmlDataLoggerAttribute>& GetLoggerAttribute() const { return loggerAttribute_; }
        const std::shared_ptr<const XmlDataGeneral>& GetGeneral() const { return general_; }
        const std::shared_ptr<const XmlDataDeviceList>& GetDeviceList() const { return deviceList_; }
        const std::shared_ptr<const XmlDataContactList>& GetContactList() const { return contactList_; }
        const std::shared_ptr<const XmlDataChannelList>& GetChannelList() const { return channelList_; }

        // One of the kCloudState values.
        int GetCloudState() const;
        bool IsCloudAvailable() const;
        // Cooperation is on but the cloud identity is incomplete.
        bool MustSendSystemSetting() const;
        // The stored code when it is one of the codes 1 to 5, else 2.
        int GetSummaryPeriodCode() const;
        // Minutes of the code: 1, 5, 10, 30, 60 for 1 to 5; 5 otherwise.
        int GetSummaryPeriodMinutes() const;
        std::string GetLoggerSerial() const;
        std::string GetLoggerId() const;
        std::string GetPlantId() const;
        std::string GetTimezone() const;
        std::shared_ptr<XmlDataDeviceInfo> FindDeviceInfo(const std::string& physicalId) const;
        // Appends one record per address of every channel, in file order.
        void GetDeviceInfoList(std::vector<std::shared_ptr<XmlDeviceInfo>>& list) const;

    private:
        std::shared_ptr<const XmlNode> root_;
        std::shared_ptr<const XmlDataLoggerAttribute> loggerAttribute_;
        std::shared_ptr<const XmlDataGeneral> general_;
        std::shared_ptr<const XmlDataDeviceList> deviceList_;
        std::shared_ptr<const XmlDataContactList> contactList_;
        std::shared_ptr<const XmlDataChannelList> channelList_;
    };

    using ModelPtr = std::shared_ptr<const Model>;
    using EditLock = std::unique_lock<std::recursive_mutex>;
    // Told the general part after each successful Load (null without one).
    using GeneralListener = std::function<void(const XmlDataGeneral*)>;

    static SystemSettingXmlManager* GetInstance();

    // A scratch manager, empty until it loads; never the process-wide one.
    SystemSettingXmlManager();
    virtual ~SystemSettingXmlManager();

    SystemSettingXmlManager(const SystemSettingXmlManager&) = delete;
    SystemSettingXmlManager& operator=(const SystemSettingXmlManager&) = delete;

    // Reads "SystemSetting.xml", stamps the logger attributes (saving the
    // file when they changed), builds the model and tells the general
    // listener. False, keeping the model, when the file is missing, broken or
    // has another root.
    bool Load();

    // True when the plant settings file at path loads as Load loads
    // SystemSetting.xml; false with Load's error line in failure. Reads
    // nothing but the file and changes nothing.
    static bool IsLoadableFile(const std::string& path, std::string* failure);

    // The tree of the `logger` root of any plant settings file; null when
    // there is none. A file that cannot be read or parsed is also reported
    // as the file-operation system error.
    static XmlNodePtr LoadSystemSettingXmlNode(const std::string& path);
    static XmlNodePtr LoadCurrentSettingNode();
    static XmlNodePtr LoadDefaultSettingNode();

    // Takes the tree over as the settings; the caller must not change it
    // afterwards. False, keeping the model, for a null tree or one that does
    // not parse.
    bool LoadFromXmlNode(XmlNodePtr tree);
    // Stamps the tree; with apply also takes it over and saves it.
    bool LoadFromXmlNodeAndSave(XmlNodePtr tree, bool force, bool apply);
    // Writes the box's board code and package versions into the attributes
    // of a `logger` node, and a new timestamp when anything changed (or with
    // force). True when changed; false for a null node.
    static bool UpdateLoggerAttributes(XmlNode* node, bool force);

    // Writes the held tree atomically (mode 0600). False without a tree or
    // when the write fails.
    bool Save();
    // Empties the model.
    void ReleaseAll();

    // The edit lock, for read-modify-save sequences.
    EditLock LockForEdit();

    // The snapshot in force (never null); read several parts from one
    // snapshot when they must agree.
    ModelPtr GetModel() const;
    std::shared_ptr<const XmlNode> GetRoot() const;
    std::shared_ptr<const XmlDataLoggerAttribute> GetLoggerAttribute() const;
    std::shared_ptr<const XmlDataGeneral> GetGeneral() const;
    std::shared_ptr<const XmlDataDeviceList> GetDeviceList() const;
    std::shared_ptr<const XmlDataContactList> GetContactList() const;
    std::shared_ptr<const XmlDataChannelList> GetChannelList() const;

    // The Model answers, on the snapshot in force.
    int GetCloudState() const;
    bool IsCloudAvailable() const;
    bool MustSendSystemSetting() const;
    int GetSummaryPeriodCode() const;
    int GetSummaryPeriodMinutes() const;
    // The same as GetSummaryPeriodMinutes.
    int GetSummaryPeriod() const;
    std::string GetLoggerSerial() const;
    std::string GetLoggerId() const;
    std::string GetPlantId() const;
    std::string GetTimezone() const;
    std::shared_ptr<XmlDataDeviceInfo> FindDeviceInfo(const std::string& physicalId) const;
    void GetDeviceInfoList(std::vector<std::shared_ptr<XmlDeviceInfo>>& list) const;

    // Installed at start-up by the valid-time windows, which live above this
    // library; null uninstalls.
    static void SetGeneralListener(GeneralListener listener);
    // Tells the listener the general part in force, as a Load does; for
    // settings put in force from a tree (taken over from the cloud).
    void NotifyGeneralInForce() const;

    // ---- Automatic edits on behalf of the ECHONET side ----
    //
    // Each reads "SystemSetting.xml" afresh, edits that tree, and applies and
    // saves it under the edit lock; only then, when the cloud is usable, are
    // the cloud exchanges run, so the cloud is sent the edited file and its
    // answer is not overwritten afterwards. False leaves the file, the model
    // and the out arguments as they were; an edit the cloud exchanges failed
    // for is undone, unless the settings were replaced meanwhile (by the
    // cloud's answer or another edit).

    // The cloud exchanges that follow an edit; the cloud code lies above this
    // library, so the application object installs them. A missing one fails.
    // Sends the settings file to the cloud and takes over its answer.
    using SettingSender = std::function<bool()>;
    // Sends a "RelocateDevice" request listing the texts and waits; true when
    // the cloud answered success.
    using RelocateSender = std::function<bool(const std::vector<std::string>& devices)>;
    static void SetCloudSenders(SettingSender settingSender, RelocateSender relocateSender);

    // Sets general/pvStartupDate ("%Y-%m-%d", local), creating it when missing.
    bool SetPvStartupDate(const std::string& date);
    // Fills the empty children of general/echonetDeviceInfo (creating the
    // element when missing); a child that holds a text keeps it. Nothing is
    // written or sent when no text changes.
    bool SetEchonetDeviceInfo(const std::string& pcsSerial, const std::string& storageBatterySerial,
                              const std::string& bMConnectSerial, const std::string& storageBatteryRevision);
    // Registers a device found on the ECHONET network. node is a complete
    // `address` element for channel 4; a copy of it goes into the file, the
    // caller keeps the node. When the device list of its type holds an entry
    // marked for replacement, that entry and the channel-4 address of its
    // former name take the device and replacedNo receives that address's
    // number; otherwise a new entry and a new address are added, maxDeviceId
    // grows by one and replacedNo is cleared. solarAddress names the household
    // solar entry a "UniversalMeter" stands in for as virtual PCS.
    bool AddAutoInputDevice(const XmlNodePtr& node, const std::string& serial, int32_t& maxDeviceId,
                            const std::string& solarAddress, std::string& replacedNo);

    // Tree steps of the edits.
    // Gives the first entry of list whose `replace` is "1" the new device
    // and its former `deviceName` in formerName; false when there is none.
    static bool ReplaceDeviceEntry(XmlNode* list, const std::string& no, const std::string& deviceName,
                                   const std::string& model, const std::string& serial, std::string& formerName);
    static std::unique_ptr<XmlNode> CreateHouseHoldSolarPowerGenerationDeviceNode(const std::string& no,
                                                                                 const std::string& deviceName,
                                                                                 const std::string& model,
                                                                                 const std::string& serial);
    static std::unique_ptr<XmlNode> CreateStorageBatteryDeviceNode(const std::string& no, const std::string& deviceName,
                                                                   const std::string& model, const std::string& serial);
    static std::unique_ptr<XmlNode> CreateSmartMeterDeviceNode(const std::string& no, const std::string& deviceName,
                                                               const std::string& model, const std::string& serial);
    // A virtual-PCS electricity meter ("AIPCS") on channel 4 at address no.
    static std::unique_ptr<XmlNode> CreateElectricityMeterNode(const std::string& no, const std::string& deviceName);
    // Points the household solar entry at communication address solarAddress
    // to its virtual PCS; false without a list, an address, a solarAddress or
    // such an entry.
    static bool SetVirtualPcsInfo(XmlNode* list, const std::string& pcsInterface, const std::string& address,
                                  const std::string& solarAddress);
    // Gives the first address named oldName the new name and model and the
    // node's identity children; its `no`, or an empty text when there is none.
    static std::string ReplaceChannelAddress(XmlNode* addressList, const XmlNode* node, const std::string& oldName,
                                             const std::string& newName, const std::string& model);

private:
    friend class SingletonHolder<SystemSettingXmlManager>;

    // The model of a `logger` tree; null, with an Error line, when parsing
    // fails.
    // The `logger` tree of the file as Load reads it; null with Load's
    // error line in failure.
    static XmlNodePtr ReadSettingFile(const std::string& path, std::string* failure);
    static ModelPtr ParseSettingNode(const XmlNodePtr& tree);
    void Publish(ModelPtr model);
    static void NotifyGeneral(const XmlDataGeneral* general);
    // Applies and saves an edited tree under the edit lock; the snapshot now
    // in force, or null when nothing was changed.
    ModelPtr CommitEdit(const XmlNodePtr& tree);
    // The cloud exchanges after a committed edit (relocateText empty: no
    // RelocateDevice); on failure the edit is undone back to original.
    bool SyncEdit(const ModelPtr& committed, const XmlNodePtr& original, const std::string& relocateText);
    // Restores original unless the settings in force are no longer expected.
    void UndoEdit(const ModelPtr& expected, const XmlNodePtr& original);

    // Guards only the swap and copy of model_; never held while calling out.
    mutable std::mutex modelMutex_;
    ModelPtr model_;
    std::recursive_mutex editMutex_;
};

} // namespace tarn
