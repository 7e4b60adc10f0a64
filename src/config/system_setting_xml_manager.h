#pragma once

#include "common/xml_node.h"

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

        // 1 no device address in any channel, 2 cloud cooperation off (or no
        // server address), 3 cloud identity incomplete, 4 ready.
        int GetCloudState() const;
        bool IsCloudAvailable() const;
        // Cooperation is on but the cloud identity is incomplete.
        bool MustSendSystemSetting() const;
        // The stored code when above 0, else 2.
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

private:
    friend class SingletonHolder<SystemSettingXmlManager>;

    // The model of a `logger` tree; null, with an Error line, when parsing
    // fails.
    static ModelPtr ParseSettingNode(const XmlNodePtr& tree);
    void Publish(ModelPtr model);
    static void NotifyGeneral(const XmlDataGeneral* general);

    // Guards only the swap and copy of model_; never held while calling out.
    mutable std::mutex modelMutex_;
    ModelPtr model_;
    std::recursive_mutex editMutex_;
};

} // namespace tarn
