#include "common/xml_name_pool.h"
#include "common/xml_node.h"

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeList.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tarn {
namespace test {
namespace {

std::string ManyNames(int first, int count)
{
    std::string text = "<r>";
    for (int i = first; i < first + count; ++i)
        text += "<n" + std::to_string(i) + "/>";
    return text + "</r>";
}

// The documents of one thread share a pool of bounded size: once it is full
// the next document gets a new one, and the documents parsed before keep
// theirs.
TEST(XmlNamePoolTest, ManyDocumentsWithManyNamesParseOnOneThread)
{
    const int names = 1500;
    std::vector<Poco::AutoPtr<Poco::XML::Document>> documents;
    for (int d = 0; d < 6; ++d) {
        std::string error;
        documents.push_back(XmlNode::ParseDocumentText(ManyNames(d * names, names), &error, true, true));
        ASSERT_FALSE(documents.back().isNull()) << "document " << d << ": " << error;
    }
    for (int d = 0; d < 6; ++d) {
        Poco::XML::Element* root = documents[static_cast<size_t>(d)]->documentElement();
        ASSERT_NE(nullptr, root);
        const Poco::AutoPtr<Poco::XML::NodeList> children = root->childNodes();
        EXPECT_EQ(static_cast<unsigned long>(names), children->length());
        EXPECT_EQ("n" + std::to_string(d * names), root->firstChild()->nodeName());
    }
}

// A pool takes all its room when made, and every thread that parsed keeps
// one: a thread's pool starts small and grows only as far as the names its
// documents hold; a document with more names than the largest pool holds is
// refused, not parsed half.
TEST(XmlNamePoolTest, AThreadsPoolGrowsOnlyAsFarAsItsDocumentsNamesNeed)
{
    struct Case
    {
        int names;
        unsigned long size;
        bool parsed;
    };
    const Case cases[] = {
        {0, XmlNamePool::kFirstSize, true},
        {60, XmlNamePool::kFirstSize, true},
        {300, 509, true},
        {100, 509, true},
        {1900, XmlNamePool::kMaxSize, true},
        {2100, XmlNamePool::kMaxSize, false},
        {10, XmlNamePool::kMaxSize, true},
    };
    std::thread fresh([&] {
        EXPECT_EQ(XmlNamePool::kFirstSize, XmlNamePool::SizeForThisThread());
        int first = 0;
        for (const Case& c : cases) {
            std::string error;
            const Poco::AutoPtr<Poco::XML::Document> document =
                XmlNode::ParseDocumentText(ManyNames(first, c.names), &error, true, true);
            first += c.names;
            EXPECT_EQ(c.parsed, !document.isNull()) << c.names << " names: " << error;
            if (c.parsed && !document.isNull()) {
                const Poco::AutoPtr<Poco::XML::NodeList> children = document->documentElement()->childNodes();
                EXPECT_EQ(static_cast<unsigned long>(c.names), children->length()) << c.names << " names";
            }
            EXPECT_EQ(c.size, XmlNamePool::SizeForThisThread()) << c.names << " names";
        }
    });
    fresh.join();
}

// Each thread has its own pool.
TEST(XmlNamePoolTest, ThreadsHaveTheirOwnPool)
{
    Poco::XML::NamePool* here = XmlNamePool::ForThisThread();
    Poco::XML::NamePool* there = nullptr;
    std::thread other([&] { there = XmlNamePool::ForThisThread(); });
    other.join();
    EXPECT_NE(here, there);
    EXPECT_EQ(here, XmlNamePool::ForThisThread());
}

} // namespace
} // namespace test
} // namespace tarn
