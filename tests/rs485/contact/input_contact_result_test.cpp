/*
 * Checks the result object that holds one contact's number, state and time. It can be built from a
 * state text with a given time, or from a bool, which takes the current time. Either way the state
 * is read back as a bool or as ON/OFF text, and the text form is also followed into its XML
 * record.
 */
#include "rs485/contact/input_contact_result.h"

#include "common/time_stamp.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace {

TEST(InputContactResult, TheStateTextIsOnExactlyForON)
{
    const TimeStampPtr time = TimeStamp::ParseCompactString("20240312031500");
    // The match is exact in case and length, and whatever fails it becomes OFF; GetStateText
    // returns that normalised word, so "on" reads back as "OFF".
    const std::vector<std::pair<std::string, bool>> cases = {
        {"ON", true}, {"OFF", false}, {"on", false}, {"On", false}, {"", false}, {"ON ", false}, {"1", false}};
    for (size_t i = 0; i < cases.size(); ++i) {
        InputContactResult result(7, cases[i].first, *time);
        EXPECT_EQ(cases[i].second, result.GetState()) << "row " << i << " [" << cases[i].first << "]";
        EXPECT_EQ(cases[i].second ? "ON" : "OFF", result.GetStateText()) << "row " << i;
        EXPECT_EQ(7, result.GetContactNumber()) << "row " << i;
        EXPECT_EQ("20240312031500", result.GetTime().ToCompactString()) << "row " << i;
    }
}

TEST(InputContactResult, ANewResultIsTimedAtItsCreation)
{
    const std::int64_t before = TimeStamp::GetEpochTime(TimeStamp::Now());
    InputContactResult on(3, true);
    const std::int64_t after = TimeStamp::GetEpochTime(TimeStamp::Now());
    EXPECT_TRUE(on.GetState());
    EXPECT_EQ("ON", on.GetStateText());
    const std::int64_t at = on.GetTime().GetTimestamp().epochTime();
    // Times are compared in whole seconds, so all three may be equal and the bounds must be
    // inclusive.
    EXPECT_GE(at, before);
    EXPECT_LE(at, after);
    EXPECT_EQ("OFF", InputContactResult(3, false).GetStateText());
}

TEST(InputContactResult, TheCloudRecordCarriesValueIndexAndACopyOfTheTime)
{
    const TimeStampPtr time = TimeStamp::ParseCompactString("20231231235959");
    // The document creates the elements and must outlive them, so it is declared outside the loop.
    Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
    for (bool state : {true, false}) {
        InputContactResult result(12, state ? "ON" : "OFF", *time);
        std::shared_ptr<ConnectionRecordElement> record = result.CreateConnectionRecordElement();
        ASSERT_TRUE(record);
        Poco::AutoPtr<Poco::XML::Element> element = record->ToElement(*document);
        EXPECT_EQ("c", element->tagName());
        // The record writes the state as 1 or 0, not as the ON/OFF text the result was built from.
        EXPECT_EQ(state ? "1" : "0", element->innerText());
        EXPECT_EQ("12", element->getAttribute("index"));
        EXPECT_EQ("20231231235959", element->getAttribute("t"));
    }
}

} // namespace
} // namespace tarn
