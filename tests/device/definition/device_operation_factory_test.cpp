/*
 * Tests the lookup, loading, storing and deleting of device definition files, and the check that
 * keeps file names inside their folder. The fixture makes a fresh folder before each test. A test
 * fills it with generated definitions, copied fixtures, directories or symbolic links, calls the
 * factory, and compares results and captured log lines. The factory is a singleton that the tests
 * give no folder path, so files must be in place before the call that should see them. A separate
 * helper measures stack use by running a call on a thread whose stack it maps itself.
 */
#include <gtest/gtest.h>

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/File.h>

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "common/file_util.h"
#include "common/xml_node.h"
#include "definition_files.h"
#include "device/device_file_name.h"
#include "device/device_operation_factory.h"
#include "support/c_library_allocator.h"

namespace tarn {
namespace test {
namespace {

// Builds a one-device definition around the given parts. The arguments are pasted in unescaped,
// which lets models carry ready-made Model elements, several or none; manufacturer and type must
// therefore be free of XML special characters.
std::string Definition(const std::string& manufacturer, const std::string& models, const std::string& type = "PCS")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<lggrdev:Devices xmlns:lggrdev=\"urn:tarn:device\">"
           "<lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>" +
           type + "</lggrdev:Type><lggrdev:Manufacturer>" + manufacturer + "</lggrdev:Manufacturer>" + models +
           "<lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode></lggrdev:DeviceInfo></lggrdev:Device>"
           "</lggrdev:Devices>\n";
}

// The Version attribute is written even when version is empty, so Model("", "") yields an element
// with an empty name and an empty Version, not an element without the attribute.
std::string Model(const std::string& name, const std::string& version)
{
    return "<lggrdev:Model Version=\"" + version + "\">" + name + "</lggrdev:Model>";
}

// Collects the types in sorted order, so a comparison does not depend on the order in which the
// directory lists its files. Duplicates stay in, which lets a caller notice a definition listed
// twice.
std::vector<std::string> Types(const DeviceOperationFactory::DeviceOperationList& list)
{
    std::vector<std::string> types;
    for (const auto& definition : list) {
        types.push_back(definition->GetType());
    }
    std::sort(types.begin(), types.end());
    return types;
}

// The pages of a fresh, untouched stack that a thread running the call
// leaves resident: a thread's stack keeps its deepest use for as long as
// the thread lives.
size_t StackPagesTouched(const std::function<void()>& call)
{
    // The stack size is a multiple of the page size because residency is counted in whole pages;
    // with 4 KiB pages the stack is 256 KiB.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t size = 64 * page;
    // A new anonymous mapping has no resident pages until something writes to it. A stack supplied
    // by the thread library could be a reused one whose pages an earlier thread had already
    // touched.
    void* stack = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // Zero stands for a measurement that could not be made. A thread that ran has touched at least
    // one page, so the caller can tell the two apart.
    if (stack == MAP_FAILED)
        return 0;
    size_t touched = 0;
    pthread_attr_t attributes;
    pthread_t thread;
    // pthread_create takes a plain function pointer, so this lambda captures nothing and receives
    // the callable through its argument. The reference stays valid because the thread is joined
    // before this function returns.
    const auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    // The conditions run in order and stop at the first failure, so no thread starts without the
    // mapped stack. The const is cast away just to fit the void pointer parameter; the thread
    // restores it before calling.
    if (::pthread_attr_init(&attributes) == 0 && ::pthread_attr_setstack(&attributes, stack, size) == 0 &&
        ::pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&call)) == 0) {
        ::pthread_join(thread, nullptr);
        // mincore fills one byte per page, here 64. It must run after the join, when the thread
        // has reached its deepest use, and before munmap, which discards the pages. The low bit of
        // a byte tells whether the page is resident; the other bits are masked off.
        std::vector<unsigned char> resident(size / page);
        if (::mincore(stack, size, resident.data()) == 0)
            for (const unsigned char bit : resident)
                touched += bit & 1;
    }
    ::pthread_attr_destroy(&attributes);
    ::munmap(stack, size);
    return touched;
}

// Gives each test an empty definition folder and short helpers for filling it.
class DeviceOperationFactoryTest : public ::testing::Test
{
protected:
    // Runs before each test, so files left by one test cannot affect the searches of the next.
    void SetUp() override { folder_ = FreshDeviceXmlFolder(); }

    // A failed assertion here returns from Put alone: the test is marked as failed but its body
    // goes on.
    void Put(const std::string& name, const std::string& text)
    {
        ASSERT_TRUE(WriteTextFile(folder_ + "/" + name, text));
    }
    // Copies the fixture under its own name, so the same constant names both the source and the
    // copy in the folder.
    void PutFixture(const std::string& name) { Put(name, ReadTextFile(DeviceFixture(name))); }

    DeviceOperationFactory& Factory() { return *DeviceOperationFactory::GetInstance(); }

    // Held without a trailing slash; the tests add "/" themselves, and the expected log texts rely
    // on that form.
    std::string folder_;
};

// One folder mixes usable definitions with entries a search has to pass over, then the single
// lookup and the list lookup run against it. The good files must still be found whatever order the
// directory lists them in.
TEST_F(DeviceOperationFactoryTest, SearchSkipsABrokenFileAmongGoodOnes)
{
    PutFixture(kRtuPcsFile);
    PutFixture(kTcpMeterFile);
    PutFixture(kAsciiSensorFile);
    // Neither element is closed, so parsing fails and the search has to log the file and carry on.
    Put("broken.xml", "<lggrdev:Devices><lggrdev:Device>");
    // Has the same manufacturer as the PCS fixture but an empty model name, which shows how the
    // two lookups treat an empty model argument.
    Put("empty-model.xml", Definition("Tarn Power", Model("", ""), "PCS-EMPTY"));
    // The first Device belongs to Other and the second to Vell. Since a definition is judged by
    // its first Device, the search for Vell and V1 must find nothing.
    Put("second-device.xml",
        "<lggrdev:Devices><lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Manufacturer>Other</lggrdev:Manufacturer>"
        "</lggrdev:DeviceInfo></lggrdev:Device><lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Manufacturer>Vell"
        "</lggrdev:Manufacturer>" + Model("V1", "") + "</lggrdev:DeviceInfo></lggrdev:Device></lggrdev:Devices>");
    // A directory whose name ends in .xml passes the name filter, so the search must cope with an
    // entry it cannot read as a file.
    Poco::File(folder_ + "/folder.xml").createDirectories();
    // A definition linked to /dev/zero was read until memory ran out.
    ASSERT_EQ(::symlink("/dev/zero", (folder_ + "/zero.xml").c_str()), 0);

    struct Case
    {
        std::string manufacturer;
        std::string model;
        std::string version;
        std::string type;  // empty: no match
    };
    // An empty version matches any version, while 9.9 matches none. An empty model is compared
    // literally here, so it finds PCS-EMPTY and not the fixture. Names are case-sensitive: "tarn
    // sensor" finds nothing although "Tarn Sensor" does.
    const std::vector<Case> cases = {
        {"Tarn Power", "TP-55K", "", "PCS"},
        {"Tarn Power", "TP-55K", "1.3", "PCS"},
        {"Tarn Power", "TP-55K", "9.9", ""},
        {"Tarn Power", "HP-56", "", ""},
        {"Tarn Power", "", "", "PCS-EMPTY"},
        {"Tarn Meter", "TM-3T", "4", "UniversalMeter"},
        {"Tarn Sensor", "TS-IR2", "2.0", "IrradiationMeter"},
        {"tarn sensor", "TS-IR2", "", ""},
        {"Vell", "V1", "", ""},
        {"Nobody", "X", "", ""},
    };
    // Capturing starts before the searches, because the log lines checked after the loop are
    // written while they run.
    LogCapture log;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto found = Factory().GetDeviceOperation(c.manufacturer, c.model, c.version);
        // A null result is turned into an empty string, so one comparison covers both a wrong
        // match and a missing one.
        EXPECT_EQ(found ? found->GetType() : std::string(), c.type)
            << i << " " << c.manufacturer << "/" << c.model << "/" << c.version;
        if (found) {
            // A definition found by searching belongs to no device yet and has an empty key;
            // CreateDeviceOperationFromFile is the call that receives one.
            EXPECT_EQ(found->GetKey(), "") << i;
        }
    }
    EXPECT_TRUE(log.Contains("GetDeviceOperation DeviceXML Load error. file name:[" + folder_ + "/broken.xml]"))
        << log.Text();
    // A link out of the folder is not read at all.
    EXPECT_TRUE(log.Contains("GetDeviceOperation DeviceXML Load error. file name:[" + folder_ +
                             "/zero.xml] message:[leads out of the folder]"))
        << log.Text();

    DeviceOperationFactory::DeviceOperationList list;
    // For the list an empty model places no limit, unlike in the single lookup: both the fixture
    // and empty-model.xml are returned.
    EXPECT_TRUE(Factory().GetDeviceOperationList(list, "Tarn Power", "", ""));
    EXPECT_EQ(list.size(), 2u);
    // Emptied so that the next size counts the results of the next search alone.
    list.clear();
    EXPECT_TRUE(Factory().GetDeviceOperationList(list, "Tarn Power", "TP-55K", "1.2"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list.front()->GetOperationInfoByMode("Stop"));
    // A search without a match returns false and leaves the list as it was, so the entry from
    // version 1.2 is still there.
    EXPECT_FALSE(Factory().GetDeviceOperationList(list, "Tarn Power", "TP-55K", "2.0"));
    EXPECT_EQ(list.size(), 1u);
}

// Covers two rules for several matches: the single lookup stops at the first file in directory
// order, and the list holds a definition once however many of its models match.
TEST_F(DeviceOperationFactoryTest, FirstListedMatchWinsAndEachMatchIsListedOnce)
{
    Put("a.xml", Definition("Tarn Power", Model("TP-55K", "1"), "PCS-A"));
    // Both models of this file match a search with an empty version, which would list PCS-B twice
    // if matches were counted per model.
    Put("b.xml", Definition("Tarn Power", Model("TP-55K", "1") + Model("TP-55K", "2"), "PCS-B"));
    const auto listing = FileUtil::ListDirectory(folder_);
    ASSERT_EQ(listing.size(), 2u);
    // Directory order depends on the file system, so the expected winner is taken from the listing
    // itself. If b.xml comes first, PCS-B has to be found.
    const std::string first = listing.front() == "a.xml" ? "PCS-A" : "PCS-B";
    const auto found = Factory().GetDeviceOperation("Tarn Power", "TP-55K", "");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetType(), first);

    DeviceOperationFactory::DeviceOperationList list;
    EXPECT_TRUE(Factory().GetDeviceOperationList(list, "Tarn Power", "TP-55K", ""));
    // Types keeps duplicates, so a second PCS-B would make this comparison fail.
    EXPECT_EQ(Types(list), (std::vector<std::string>{"PCS-A", "PCS-B"}));
}

// Checks the name filter, both forms of the file list call, and what happens when the folder is
// gone.
TEST_F(DeviceOperationFactoryTest, FileListTakesOnlyXmlNames)
{
    // The ending must be exactly ".xml" in lower case: b.XML and c.xml.bak are left out, and so is
    // "xml", which has no dot.
    for (const std::string name : {"a.xml", "b.XML", "c.xml.bak", "d.txt", "e.xml", "xml"}) {
        Put(name, Definition("M", ""));
    }
    auto names = DeviceOperationFactory::GetDeviceXmlFileList();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.xml", "e.xml"}));
    // The overload that fills a vector replaces its contents; had it appended, the size would be
    // 3.
    std::vector<std::string> filled = {"stale"};
    DeviceOperationFactory::GetDeviceXmlFileList(filled);
    EXPECT_EQ(filled.size(), 2u);

    // With the folder removed, the list is empty and the lookup finds nothing. The failure shows
    // in the log, not as an exception.
    Poco::File(folder_).remove(true);
    LogCapture log;
    EXPECT_TRUE(DeviceOperationFactory::GetDeviceXmlFileList().empty());
    EXPECT_FALSE(Factory().GetDeviceOperation("M", "", ""));
    EXPECT_TRUE(log.Contains("GetDeviceXmlFileList error.")) << log.Text();
}

// Follows one definition through its life: received, written, created from its file and deleted.
// The steps build on each other, so their order matters. Bad files are tried along the way.
TEST_F(DeviceOperationFactoryTest, LoadWriteCreateAndDelete)
{
    PutFixture(kRtuPcsFile);
    Put("broken.xml", "<lggrdev:Devices>");
    // Well-formed XML, but the root is not lggrdev:Devices, so the loader refuses it.
    Put("other-root.xml", "<Devices/>");
    // Declares an external entity that points at a local file. Both loading paths below must
    // refuse the document instead of pulling that file's text into the tree.
    Put("entity.xml", "<!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><lggrdev:Devices>&x;</lggrdev:Devices>");

    const auto tree = DeviceOperationFactory::LoadDeviceXmlFile(kRtuPcsFile);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->name, "lggrdev:Devices");
    // The tree carries its file name in the FileName attribute, the same attribute WriteDeviceXml
    // uses to choose the target file.
    EXPECT_EQ(tree->GetAttribute("FileName"), kRtuPcsFile);
    EXPECT_FALSE(DeviceOperationFactory::LoadDeviceXmlFile("other-root.xml"));
    EXPECT_FALSE(DeviceOperationFactory::LoadDeviceXmlFile("entity.xml"));
    EXPECT_FALSE(Factory().CreateDeviceOperationFromFile("0101", "entity.xml", false));
    {
        LogCapture log;
        EXPECT_FALSE(DeviceOperationFactory::LoadDeviceXmlFile("broken.xml"));
        // This loader logs the bare name it was given, while CreateDeviceOperationFromFile further
        // down logs the full path.
        EXPECT_TRUE(log.Contains("DeviceXMl Load error. file name:[broken.xml] message:[")) << log.Text();
    }

    // A received definition is stored under its FileName and loads like any other.
    std::string error;
    const auto received = XmlNode::ParseDocumentText(
        "<lggrdev:Devices xmlns:lggrdev=\"urn:tarn:device\" FileName=\"received.xml\" Version=\"5\">"
        "<lggrdev:Device><lggrdev:DeviceInfo><lggrdev:Type>PCS</lggrdev:Type>"
        "<lggrdev:RS485Mode>ModbusRTU</lggrdev:RS485Mode></lggrdev:DeviceInfo></lggrdev:Device>"
        "</lggrdev:Devices>",
        &error, false);
    ASSERT_TRUE(received) << error;
    // Writing takes the same root in two forms, as an XmlNode and as a DOM element. The document
    // behind both has to stay alive, so received is kept until the end of the test.
    const XmlNode node(nullptr, received->documentElement());
    {
        LogCapture log;
        EXPECT_TRUE(DeviceOperationFactory::WriteDeviceXml(node, received->documentElement()));
        EXPECT_TRUE(log.Contains("Write DeviceXml Version[5] Name[received.xml]")) << log.Text();
    }
    // The last argument says whether ".xml" is to be added. With true, "received" opens
    // received.xml; with true, "received.xml" would mean received.xml.xml, which does not exist.
    const auto stored = Factory().CreateDeviceOperationFromFile("0205", "received", true);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetKey(), "0205");
    EXPECT_EQ(stored->GetType(), "PCS");
    EXPECT_TRUE(Factory().CreateDeviceOperationFromFile("0205", "received.xml", false));
    EXPECT_FALSE(Factory().CreateDeviceOperationFromFile("0205", "received.xml", true));
    {
        LogCapture log;
        EXPECT_FALSE(Factory().CreateDeviceOperationFromFile("0205", "broken.xml", false));
        EXPECT_TRUE(log.Contains("CreateDeviceOperation: device xml Load error. file name:[" + folder_ +
                                 "/broken.xml] message:["))
            << log.Text();
    }

    // Has the right root name but no FileName, so there is no file to write to and the call must
    // fail with a log line.
    XmlNode unnamed("lggrdev:Devices");
    {
        LogCapture log;
        EXPECT_FALSE(DeviceOperationFactory::WriteDeviceXml(unnamed, received->documentElement()));
        EXPECT_TRUE(log.Contains("WriteDeviceXml FileName tag not found.")) << log.Text();
    }
    // A valid node does not make up for a missing element.
    EXPECT_FALSE(DeviceOperationFactory::WriteDeviceXml(node, nullptr));

    EXPECT_TRUE(DeviceOperationFactory::DeleteDeviceXml("received.xml"));
    EXPECT_FALSE(Poco::File(folder_ + "/received.xml").exists());
    // A second delete reports failure because the file is already gone.
    EXPECT_FALSE(DeviceOperationFactory::DeleteDeviceXml("received.xml"));
    EXPECT_EQ(DeviceOperationFactory::GetInstance(), &Factory());
}

// File names from commands, the plant settings and received documents used
// to be joined to the folder as given, so "../x" reached files outside it.
TEST_F(DeviceOperationFactoryTest, UnsafeFileNamesAreRefused)
{
    PutFixture(kRtuPcsFile);
    // These copies are valid definitions placed where the bad names would lead. A refusal below
    // therefore comes from the name, not from a missing or broken file.
    ASSERT_TRUE(WriteTextFile(folder_ + "/../escape.xml", ReadTextFile(DeviceFixture(kRtuPcsFile))));
    ASSERT_TRUE(WriteTextFile(folder_ + "/sub/inner.xml", ReadTextFile(DeviceFixture(kRtuPcsFile))));

    // The length 25 keeps the 24 characters of the fixture's name plus the zero byte after them. A
    // C call that stopped at the zero would open the real file, so the name has to be refused as a
    // whole.
    const std::vector<std::string> names = {
        "../escape.xml", "../escape", folder_ + "/" + kRtuPcsFile, "sub/inner.xml", "sub/inner", "..", ".", "",
        "sub\\inner.xml", std::string("tarn_power_tp55k_rtu.xml\0.txt", 25), "./" + kRtuPcsFile,
    };
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        SCOPED_TRACE(std::to_string(i) + " [" + name + "]");
        EXPECT_FALSE(DeviceFileName::IsPlain(name));
        EXPECT_FALSE(DeviceOperationFactory::LoadDeviceXmlFile(name));
        EXPECT_FALSE(Factory().CreateDeviceOperationFromFile("0101", name, false));
        // With ".xml" added these three turn into other names: ".." becomes "...xml", which the
        // list further down accepts as plain. They are left out because the refusal tested here
        // would no longer apply.
        if (!name.empty() && name != "." && name != "..") {
            EXPECT_FALSE(Factory().CreateDeviceOperationFromFile("0101", name, true));
        }
        EXPECT_FALSE(DeviceOperationFactory::DeleteDeviceXml(name));
        XmlNode definition("lggrdev:Devices");
        // An empty name is swapped for "../", so that this round also writes with a FileName that
        // is present but not plain.
        definition.SetAttribute("FileName", name.empty() ? "../" : name);
        // The AutoPtr takes over the reference that the new document starts with. The document
        // must outlive the element created from it.
        Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
        const auto element = definition.ToDomElement(*document);
        EXPECT_FALSE(DeviceOperationFactory::WriteDeviceXml(definition, element.get()));
    }
    // Return values alone would not show that a refused delete left its target in place, so the
    // files are checked too.
    EXPECT_TRUE(Poco::File(folder_ + "/../escape.xml").exists());
    EXPECT_TRUE(Poco::File(folder_ + "/sub/inner.xml").exists());
    EXPECT_TRUE(Poco::File(folder_ + "/" + kRtuPcsFile).exists());

    // Dots and spaces inside a name are allowed; what counts is that the name cannot lead out of
    // the folder.
    for (const std::string& plain : std::vector<std::string>{kRtuPcsFile, "...xml", "a b.xml", "pcs..xml"}) {
        EXPECT_TRUE(DeviceFileName::IsPlain(plain)) << plain;
    }
    // The ordinary name still works after all the refusals.
    EXPECT_TRUE(Factory().CreateDeviceOperationFromFile("0101", "tarn_power_tp55k_rtu", true));
}

// A name longer than the file system takes reached the file calls (and
// their log lines whole); reading followed a link in the folder to a file
// outside it.
TEST_F(DeviceOperationFactoryTest, OverlongNamesAndLinksOutOfTheFolderAreRefused)
{
    PutFixture(kRtuPcsFile);
    const std::string outside = folder_ + "/../outside_definition.xml";
    ASSERT_TRUE(WriteTextFile(outside, ReadTextFile(DeviceFixture(kRtuPcsFile))));
    // The link lies in the folder but its target does not. The name is plain, so the refusal must
    // come from resolving the link.
    ASSERT_EQ(0, ::symlink(outside.c_str(), (folder_ + "/out.xml").c_str()));
    // A relative target is resolved from the folder that holds the link, so this one stays inside
    // and must be readable.
    ASSERT_EQ(0, ::symlink(kRtuPcsFile.c_str(), (folder_ + "/in.xml").c_str()));

    struct Case {
        std::string name;
        bool readable;
    };
    // With NAME_MAX at 255, the first name is 251 letters plus ".xml" and just fits, while the
    // second, with 256 letters, is one too long.
    const std::vector<Case> cases = {
        {std::string(NAME_MAX - 4, 'n') + ".xml", false},  // fits, but no such file
        {std::string(NAME_MAX + 1, 'n'), false},
        {std::string(1024 * 1024, 'n'), false},
        {"out.xml", false},
        {"in.xml", true},
        {kRtuPcsFile, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The name is cut to 40 characters, since one case is a full mebibyte long.
        SCOPED_TRACE(std::to_string(i) + " [" + c.name.substr(0, 40) + "] size " + std::to_string(c.name.size()));
        // IsPlain judges the text and not the file: out.xml counts as plain although reading it is
        // refused.
        EXPECT_EQ(c.name.size() <= NAME_MAX, DeviceFileName::IsPlain(c.name));
        EXPECT_EQ(c.readable, DeviceOperationFactory::LoadDeviceXmlFile(c.name) != nullptr);
        EXPECT_EQ(c.readable, Factory().CreateDeviceOperationFromFile("0101", c.name, false) != nullptr);
    }
    // A search of the folder does not reach the file behind the link either.
    Poco::File(folder_ + "/" + kRtuPcsFile).remove();
    // The inner link goes too, since its target has just been removed. That leaves out.xml as the
    // sole entry, so any match could come only through it.
    Poco::File(folder_ + "/in.xml").remove();
    DeviceOperationFactory::DeviceOperationList found;
    EXPECT_FALSE(Factory().GetDeviceOperationList(found, "Tarn Power", "", ""));
    EXPECT_TRUE(found.empty());
    // The link itself can still be deleted.
    EXPECT_TRUE(DeviceOperationFactory::DeleteDeviceXml("out.xml"));
    // Deleting acts on the link and leaves its target alone.
    EXPECT_TRUE(Poco::File(outside).exists());
    // This file lies beside the folder, not in it, so the test removes it itself.
    Poco::File(outside).remove();
}

// A logging start resolves every definition file on the local server's
// worker that took the command: two path buffers on its stack left each
// worker 8 KiB deeper, resident, for good.
TEST_F(DeviceOperationFactoryTest, ResolvingAFileForReadingTakesLittleOfTheThreadsStack)
{
    if (kSanitizer)
        GTEST_SKIP() << "a sanitizer's frames are larger";
    PutFixture(kRtuPcsFile);
    // Resolving goes through a link so that the measurement includes the work of following one.
    ASSERT_EQ(0, ::symlink(kRtuPcsFile.c_str(), (folder_ + "/in.xml").c_str()));
    // Starting a thread already touches some pages, so an empty call is measured first and
    // subtracted below.
    const size_t idle = StackPagesTouched([] {});
    std::string path;
    // path is written by the other thread, but that thread has been joined by the time the call
    // returns, so reading it afterwards is well defined.
    const size_t resolving = StackPagesTouched([&path] { DeviceFileName::ResolveForReading("in.xml", &path); });
    // The result is the path of the link within the folder, not that of its target.
    EXPECT_EQ(path, folder_ + "/in.xml");
    // Rejects a baseline that could not be measured, which would make the difference meaningless.
    ASSERT_GT(idle, 0u);
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Usage is counted in whole pages: with 4 KiB pages, resolving may touch at most two pages
    // more than the empty call.
    EXPECT_LE((resolving - idle) * page, 8u * 1024) << resolving << " pages touched, " << idle << " by an empty call";
}

} // namespace
} // namespace test
} // namespace tarn
