/*
 * Turns the plant settings file into a tree and an immutable typed Model, and puts each new Model
 * in force by swapping one shared pointer. Load reads the file, stamps the tree, parses it,
 * publishes the result, tells the general listener and then saves if the stamp changed something.
 * The tree-based entry points share the parse and publish steps but leave the listener to
 * NotifyGeneralInForce. The edit mutex is the outer lock and spans whole sequences; the model
 * mutex is taken inside it and covers only the pointer. The getters work on a copy of that
 * pointer, so they do not wait for file access or parsing.
 */
#include "config/system_setting_xml_manager.h"

#include "app/runtime/singleton.h"
#include "common/constants.h"
#include "common/device_utility.h"
#include "common/file_util.h"
#include "config/package_version_util.h"
#include "common/system_error_hook.h"
#include "common/time_stamp.h"
#include "config/xml_data_channel_list.h"
#include "config/xml_data_contact_list.h"
#include "config/xml_data_device_list.h"
#include "config/xml_data_general.h"
#include "config/xml_data_logger_attribute.h"
#include "config/xml_device_info.h"
#include "log/logger_log.h"

#include <Poco/Exception.h>

#include <exception>
#include <map>
#include <utility>

namespace tarn {

const std::string SystemSettingXmlManager::kTag = "SystemSettingXmlManager";
const std::string SystemSettingXmlManager::kRootName = "logger";
const std::string SystemSettingXmlManager::kLoggerPackage = "vx-tkwlogger";
const std::string SystemSettingXmlManager::kCommunicationPackage = "vx-tkwcommunication";
const std::string SystemSettingXmlManager::kRs485Package = "vx-librs485";
const std::string SystemSettingXmlManager::kContactPackage = "vx-libctif";

namespace {

// The listener is shared by the whole process, not held per manager, so a Load on a scratch
// manager tells it too.
std::mutex g_listenerMutex;
SystemSettingXmlManager::GeneralListener g_generalListener;

// The first version, or both joined by "," when the first is known.
std::string JoinVersions(const std::map<std::string, std::string>& versions, const std::string& first,
                         const std::string& second)
{
    auto lookup = [&versions](const std::string& name) {
        auto found = versions.find(name);
        return found == versions.end() ? std::string() : found->second;
    };
    std::string joined = lookup(first);
    std::string other = lookup(second);
    // When only the second version is known it stands alone without a leading comma: an empty
    // first and "3.4" give "3.4", while "1.2" and "3.4" give "1.2,3.4".
    if (joined.empty())
        return other;
    if (!other.empty())
        joined += "," + other;
    return joined;
}

// Sets the attribute when it differs; true when it did.
bool Stamp(XmlNode& node, const std::string& name, const std::string& value)
{
    // Equal values report no change, which keeps Load from rewriting the file each time it runs.
    if (node.GetAttribute(name) == value)
        return false;
    node.SetAttribute(name, value);
    return true;
}

} // namespace

// ---------------------------------------------------------------- Model

SystemSettingXmlManager::Model::Model(std::shared_ptr<const XmlNode> root,
                                      std::shared_ptr<const XmlDataLoggerAttribute> loggerAttribute,
                                      std::shared_ptr<const XmlDataGeneral> general,
                                      std::shared_ptr<const XmlDataDeviceList> deviceList,
                                      std::shared_ptr<const XmlDataContactList> contactList,
                                      std::shared_ptr<const XmlDataChannelList> channelList)
    : root_(std::move(root)),
      loggerAttribute_(std::move(loggerAttribute)),
      general_(std::move(general)),
      deviceList_(std::move(deviceList)),
      contactList_(std::move(contactList)),
      channelList_(std::move(channelList))
{
}

SystemSettingXmlManager::Model::~Model() = default;

int SystemSettingXmlManager::Model::GetCloudState() const
{
    // The tests run in a fixed order and the first unmet condition is the answer: with no device
    // address and cooperation off, the state is 1, not 2. A missing part counts as unmet.
    if (!channelList_ || !channelList_->HasAnyAddress())
        return kCloudStateNoDevice;
    if (!general_ || !general_->IsCloudCooperation())
        return kCloudStateNoCooperation;
    if (!loggerAttribute_ || !loggerAttribute_->HasIds())
        return kCloudStateNoIdentity;
    return kCloudStateReady;
}

bool SystemSettingXmlManager::Model::IsCloudAvailable() const
{
    // The channels are not looked at, so this can be true while GetCloudState still answers
    // kCloudStateNoDevice.
    return general_ && loggerAttribute_ && general_->IsCloudCooperation() && loggerAttribute_->HasIds();
}

bool SystemSettingXmlManager::Model::MustSendSystemSetting() const
{
    if (!general_ || !general_->IsCloudCooperation())
        return false;
    // Missing logger attributes count as an incomplete identity, the same as attributes without
    // their ids.
    return !loggerAttribute_ || !loggerAttribute_->HasIds();
}

int SystemSettingXmlManager::Model::GetSummaryPeriodCode() const
{
    if (!general_ || general_->GetSystem() == nullptr)
        return 2;
    // A stored 4 is kept, while 0 or 7 becomes 2, so code and minutes cannot disagree.
    int code = general_->GetSystem()->GetSummaryPeriod();
    // An undefined code summarises five minutes (GetSummaryPeriodMinutes):
    // its rows carry that period's code, the only ones a record can hold.
    return code >= 1 && code <= 5 ? code : 2;
}

int SystemSettingXmlManager::Model::GetSummaryPeriodMinutes() const
{
    // The code has already been brought into 1 to 5, so the default branch serves code 2.
    switch (GetSummaryPeriodCode()) {
    case 1:
        return 1;
    case 3:
        return 10;
    case 4:
        return 30;
    case 5:
        return 60;
    default:
        return 5;
    }
}

std::string SystemSettingXmlManager::Model::GetLoggerSerial() const
{
    return loggerAttribute_ ? loggerAttribute_->GetSerial() : std::string();
}

std::string SystemSettingXmlManager::Model::GetLoggerId() const
{
    return loggerAttribute_ ? loggerAttribute_->GetLoggerId() : std::string();
}

std::string SystemSettingXmlManager::Model::GetPlantId() const
{
    return loggerAttribute_ ? loggerAttribute_->GetPlantId() : std::string();
}

std::string SystemSettingXmlManager::Model::GetTimezone() const
{
    if (!general_ || general_->GetSystem() == nullptr)
        return std::string();
    return general_->GetSystem()->GetTimezone();
}

std::shared_ptr<XmlDataDeviceInfo> SystemSettingXmlManager::Model::FindDeviceInfo(const std::string& physicalId) const
{
    return deviceList_ ? deviceList_->FindDeviceInfo(physicalId) : nullptr;
}

void SystemSettingXmlManager::Model::GetDeviceInfoList(std::vector<std::shared_ptr<XmlDeviceInfo>>& list) const
{
    if (!channelList_)
        return;
    for (const auto& channel : channelList_->GetChannelList()) {
        for (const auto& address : channel->GetAddressList()) {
            // Each record is newly built from the channel and address values, so the caller may
            // change it without touching the snapshot. Channels with three addresses and one
            // address append four records; entries already in the list stay.
            list.push_back(std::make_shared<XmlDeviceInfo>(address->GetDeviceName(), channel->GetNo(), address->GetNo(),
                                                           address->GetType()));
        }
    }
}

// ---------------------------------------------------------------- manager

SystemSettingXmlManager* SystemSettingXmlManager::GetInstance()
{
    return SingletonHolder<SystemSettingXmlManager>::Get();
}

// Starting with an empty Model instead of a null pointer lets the getters use the snapshot without
// a null test.
SystemSettingXmlManager::SystemSettingXmlManager() : model_(std::make_shared<const Model>()) {}

SystemSettingXmlManager::~SystemSettingXmlManager() = default;

bool SystemSettingXmlManager::Load()
{
    // Held from the read to the save, so no other edit can slip in between and be overwritten.
    // Save takes the same lock again, which needs the mutex to be recursive.
    EditLock edit(editMutex_);
    std::string failure;
    XmlNodePtr tree = ReadSettingFile(FileUtil::GetInstance()->GetSystemSettingXmlPath(), &failure);
    if (!tree) {
        LoggerLog::Error(kTag, failure);
        return false;
    }

    // Must come before parsing: the model takes its logger attributes from this tree and would
    // otherwise hold the old serial and versions.
    bool changed = UpdateLoggerAttributes(tree.get(), false);
    ModelPtr model = ParseSettingNode(tree);
    // Returning here, before the save, also leaves the file as it was.
    if (!model)
        return false;
    Publish(model);
    // The listener runs on this thread with the edit lock held but the model mutex free. It may
    // call the getters, but must not wait for another thread that needs the edit lock.
    NotifyGeneral(model->GetGeneral().get());
    if (changed) {
        LoggerLog::Info(kTag, "Update SystemSetting.xml Attribute.");
        // The new model is already in force, so the result of this write does not alter the answer
        // of Load.
        Save();
    }
    return true;
}

// Logs nothing and reports no system error itself; the caller decides what to do with the text.
// That text is written without a null test, so failure must point to a string.
XmlNodePtr SystemSettingXmlManager::ReadSettingFile(const std::string& path, std::string* failure)
{
    try {
        std::string error;
        Poco::AutoPtr<Poco::XML::Document> document = XmlNode::ParseDocumentFile(path, &error);
        if (document.isNull()) {
            *failure = "SystemSettingXml Load error(Load from file) [" + error + "]";
            return nullptr;
        }
        Poco::XML::Element* root = document->documentElement();
        if (root == nullptr || root->nodeName() != kRootName) {
            *failure = "SystemSettingXml Load error(logger tag not found.) ";
            return nullptr;
        }
        return std::make_shared<XmlNode>(nullptr, root);
    } catch (const Poco::Exception& e) {
        *failure = "SystemSettingXml Load error(Load from file) [" + e.displayText() + "]";
    }
    return nullptr;
}

bool SystemSettingXmlManager::IsLoadableFile(const std::string& path, std::string* failure)
{
    XmlNodePtr tree = ReadSettingFile(path, failure);
    if (!tree)
        return false;
    // ParseSettingNode logs the exception's details itself; failure receives only the general
    // text.
    if (!ParseSettingNode(tree)) {
        *failure = "SystemSettingXml Load error(Poco::XmlNode)";
        return false;
    }
    return true;
}

XmlNodePtr SystemSettingXmlManager::LoadSystemSettingXmlNode(const std::string& path)
{
    std::string error;
    Poco::AutoPtr<Poco::XML::Document> document = XmlNode::ParseDocumentFile(path, &error);
    if (document.isNull()) {
        SystemErrorHook::Report(SystemErrorHook::Kind::FileOperation);
        LoggerLog::Error(kTag, "LoadSystemSettingXmlNode failed. [" + error + "]");
        return nullptr;
    }
    try {
        Poco::XML::Element* root = document->documentElement();
        // A readable file with another root is not treated as a file error: null is returned
        // without a log line or a system error report.
        if (root == nullptr || root->nodeName() != kRootName)
            return nullptr;
        return std::make_shared<XmlNode>(nullptr, root);
    } catch (const Poco::Exception& e) {
        SystemErrorHook::Report(SystemErrorHook::Kind::FileOperation);
        LoggerLog::Error(kTag, "LoadSystemSettingXmlNode failed. [" + e.displayText() + "]");
        return nullptr;
    }
}

XmlNodePtr SystemSettingXmlManager::LoadCurrentSettingNode()
{
    // Reads the file afresh instead of handing out the snapshot's tree, so the caller gets a
    // separate tree that can be edited.
    return LoadSystemSettingXmlNode(FileUtil::GetInstance()->GetSystemSettingXmlPath());
}

XmlNodePtr SystemSettingXmlManager::LoadDefaultSettingNode()
{
    return LoadSystemSettingXmlNode(FileUtil::GetInstance()->GetDefaultSystemSettingXmlPath());
}

// Only parses and publishes: the tree is not stamped, the file is not written and the listener is
// not told.
bool SystemSettingXmlManager::LoadFromXmlNode(XmlNodePtr tree)
{
    if (!tree)
        return false;
    EditLock edit(editMutex_);
    ModelPtr model = ParseSettingNode(tree);
    if (!model)
        return false;
    Publish(std::move(model));
    return true;
}

bool SystemSettingXmlManager::LoadFromXmlNodeAndSave(XmlNodePtr tree, bool force, bool apply)
{
    if (!tree)
        return false;
    EditLock edit(editMutex_);
    // Changes the caller's own tree, and does so before parsing, so the new attributes stay in it
    // even when the tree is then refused.
    UpdateLoggerAttributes(tree.get(), force);
    // Without apply the stamped tree is the whole result; model and file stay untouched.
    if (!apply)
        return true;
    if (!LoadFromXmlNode(std::move(tree)))
        return false;
    // The edit lock is still held, so the model Save picks up is the one just published. If the
    // write fails, that model stays in force.
    return Save();
}

bool SystemSettingXmlManager::UpdateLoggerAttributes(XmlNode* node, bool force)
{
    if (node == nullptr)
        return false;
    bool changed = force;
    // The compound assignment evaluates its right side even when changed is already true. A
    // short-circuiting "||" would skip the remaining attributes, above all with force.
    changed |= Stamp(*node, kLoggerAttrSerial, DeviceUtility::GetSubstrateCode());

    std::map<std::string, std::string> versions;
    PackageVersionUtil::LoadPackageVersions(versions);
    // The logger and communication packages form one attribute, the two library packages the next.
    // Each is compared as joined text, so a new version of either package counts as a change.
    changed |= Stamp(*node, kLoggerAttrAppversion, JoinVersions(versions, kLoggerPackage, kCommunicationPackage));
    changed |= Stamp(*node, kLoggerAttrVersion, JoinVersions(versions, kRs485Package, kContactPackage));

    // The timestamp is set last and not compared, since a fresh time would differ on each call and
    // make every load look like a change.
    if (changed)
        node->SetAttribute(kLoggerAttrTimestamp, TimeStamp().ToString());
    return changed;
}

bool SystemSettingXmlManager::Save()
{
    EditLock edit(editMutex_);
    // The model mutex is released again once the pointer is copied, so readers are not held up
    // while the file is written.
    ModelPtr model = GetModel();
    // A new manager, or one emptied by ReleaseAll, has no tree, and the file on disk is then left
    // alone.
    if (!model->GetRoot())
        return false;
    return model->GetRoot()->WriteFile(FileUtil::GetInstance()->GetSystemSettingXmlPath(), kFileMode);
}

void SystemSettingXmlManager::ReleaseAll()
{
    EditLock edit(editMutex_);
    // Publishes an empty model, not null, which keeps GetModel's promise. The file is untouched,
    // and readers holding the old snapshot keep it.
    Publish(std::make_shared<const Model>());
}

SystemSettingXmlManager::EditLock SystemSettingXmlManager::LockForEdit()
{
    // The lock moves to the caller and is held until the returned object is destroyed or unlocked.
    // The same thread can meanwhile call Load, Save and the other locking methods.
    return EditLock(editMutex_);
}

SystemSettingXmlManager::ModelPtr SystemSettingXmlManager::GetModel() const
{
    // Copying a shared pointer while another thread swaps it is a data race, so even this short
    // read needs the lock.
    std::lock_guard<std::mutex> lock(modelMutex_);
    return model_;
}

std::shared_ptr<const XmlNode> SystemSettingXmlManager::GetRoot() const
{
    // The part must be returned by value: the Model hands out a reference into a snapshot that may
    // be freed when this statement ends. The same holds for the other part getters below.
    return GetModel()->GetRoot();
}

std::shared_ptr<const XmlDataLoggerAttribute> SystemSettingXmlManager::GetLoggerAttribute() const
{
    return GetModel()->GetLoggerAttribute();
}

std::shared_ptr<const XmlDataGeneral> SystemSettingXmlManager::GetGeneral() const
{
    return GetModel()->GetGeneral();
}

std::shared_ptr<const XmlDataDeviceList> SystemSettingXmlManager::GetDeviceList() const
{
    return GetModel()->GetDeviceList();
}

std::shared_ptr<const XmlDataContactList> SystemSettingXmlManager::GetContactList() const
{
    return GetModel()->GetContactList();
}

std::shared_ptr<const XmlDataChannelList> SystemSettingXmlManager::GetChannelList() const
{
    return GetModel()->GetChannelList();
}

int SystemSettingXmlManager::GetCloudState() const
{
    // Each of these forwarding calls takes the snapshot anew, so two calls in a row can answer
    // from different settings if a reload falls between them.
    return GetModel()->GetCloudState();
}

bool SystemSettingXmlManager::IsCloudAvailable() const
{
    return GetModel()->IsCloudAvailable();
}

bool SystemSettingXmlManager::MustSendSystemSetting() const
{
    return GetModel()->MustSendSystemSetting();
}

int SystemSettingXmlManager::GetSummaryPeriodCode() const
{
    return GetModel()->GetSummaryPeriodCode();
}

int SystemSettingXmlManager::GetSummaryPeriodMinutes() const
{
    return GetModel()->GetSummaryPeriodMinutes();
}

int SystemSettingXmlManager::GetSummaryPeriod() const
{
    return GetSummaryPeriodMinutes();
}

std::string SystemSettingXmlManager::GetLoggerSerial() const
{
    return GetModel()->GetLoggerSerial();
}

std::string SystemSettingXmlManager::GetLoggerId() const
{
    return GetModel()->GetLoggerId();
}

std::string SystemSettingXmlManager::GetPlantId() const
{
    return GetModel()->GetPlantId();
}

std::string SystemSettingXmlManager::GetTimezone() const
{
    return GetModel()->GetTimezone();
}

std::shared_ptr<XmlDataDeviceInfo> SystemSettingXmlManager::FindDeviceInfo(const std::string& physicalId) const
{
    return GetModel()->FindDeviceInfo(physicalId);
}

void SystemSettingXmlManager::GetDeviceInfoList(std::vector<std::shared_ptr<XmlDeviceInfo>>& list) const
{
    // The temporary snapshot pointer lives to the end of the statement, so a reload on another
    // thread cannot free the channels while they are walked.
    GetModel()->GetDeviceInfoList(list);
}

void SystemSettingXmlManager::SetGeneralListener(GeneralListener listener)
{
    // A notification that has already copied the previous listener can still call it after this
    // returns, so what that listener refers to must live long enough.
    std::lock_guard<std::mutex> lock(g_listenerMutex);
    g_generalListener = std::move(listener);
}

SystemSettingXmlManager::ModelPtr SystemSettingXmlManager::ParseSettingNode(const XmlNodePtr& tree)
{
    try {
        // The tree must not be null here; the callers test it first.
        std::shared_ptr<const XmlDataLoggerAttribute> loggerAttribute = XmlDataLoggerAttribute::Parse(*tree);
        std::shared_ptr<const XmlDataGeneral> general;
        std::shared_ptr<const XmlDataDeviceList> deviceList;
        std::shared_ptr<const XmlDataContactList> contactList;
        std::shared_ptr<const XmlDataChannelList> channelList;
        // A section given twice is taken from its later element; unknown
        // children stay in the tree only.
        for (const auto& child : tree->children) {
            // A section that is absent leaves its pointer null, which the Model answers with its
            // defaults.
            if (child->name == kXmlGeneral)
                general = XmlDataGeneral::Parse(*child);
            else if (child->name == kXmlDeviceList)
                deviceList = XmlDataDeviceList::Parse(*child);
            else if (child->name == kXmlContactList)
                contactList = XmlDataContactList::Parse(*child);
            else if (child->name == kXmlChannelList)
                channelList = XmlDataChannelList::Parse(*child);
        }
        // The model keeps this very tree, not a copy, and Save later writes it. A change made to
        // the tree after this point would show through the snapshot without a lock.
        return std::make_shared<const Model>(tree, std::move(loggerAttribute), std::move(general),
                                             std::move(deviceList), std::move(contactList), std::move(channelList));
    } catch (const Poco::Exception& e) {
        // Poco::Exception derives from std::exception, so it has to be caught first; displayText
        // carries the message, where what gives only the kind of exception.
        LoggerLog::Error(kTag, "SystemSettingXml Load error(Poco::XmlNode) [" + e.displayText() + "]");
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, std::string("SystemSettingXml Load error(Poco::XmlNode) [") + e.what() + "]");
    }
    // Null tells the callers to leave the snapshot in force, as nothing has been published yet.
    return nullptr;
}

void SystemSettingXmlManager::Publish(ModelPtr model)
{
    // The old snapshot is released outside the lock; readers that still hold
    // it keep it alive.
    std::lock_guard<std::mutex> lock(modelMutex_);
    // After the swap the parameter holds the old snapshot, and it is destroyed later than the
    // local lock guard. Freeing a large tree therefore does not block readers.
    model_.swap(model);
}

void SystemSettingXmlManager::NotifyGeneralInForce() const
{
    // The temporary snapshot keeps the raw pointer valid only during this call, so the listener
    // must not store it.
    NotifyGeneral(GetModel()->GetGeneral().get());
}

void SystemSettingXmlManager::NotifyGeneral(const XmlDataGeneral* general)
{
    GeneralListener listener;
    {
        std::lock_guard<std::mutex> lock(g_listenerMutex);
        // Copied under the lock but called after its release, so a listener can install or remove
        // a listener itself without deadlock.
        listener = g_generalListener;
    }
    if (!listener)
        return;
    try {
        // A standard exception from the listener is logged and goes no further, so it does not
        // stop Load before its save. The pointer is null when the settings have no general
        // section.
        listener(general);
    } catch (const std::exception& e) {
        LoggerLog::Error(kTag, std::string("General listener failed [") + e.what() + "]");
    }
}

} // namespace tarn
