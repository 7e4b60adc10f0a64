#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <Poco/DOM/Document.h>

#include "common/check_sum.h"
#include "common/string_util.h"
#include "common/xml_node.h"

namespace {

void BM_Crc16(benchmark::State& state)
{
    const size_t length = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> frame(length);
    for (size_t i = 0; i < length; ++i) {
        frame[i] = static_cast<unsigned char>(i * 31 + 7);
    }
    for (auto _ : state) {
        auto crc = tarn::CheckSum::Crc16(frame.data(), frame.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
}
// A Modbus read request, and a long reply.
BENCHMARK(BM_Crc16)->Arg(8)->Arg(256);

void BM_ToInt(benchmark::State& state)
{
    // Texts as the settings files hold them: decimal, hexadecimal, octal,
    // negative, and a bad value that falls back to its default.
    const std::vector<std::string> texts = {"300000", "0x1F", "010", "-5", "8082", "2147483647", "12a"};
    for (auto _ : state) {
        for (const auto& text : texts) {
            int error = 0;
            benchmark::DoNotOptimize(tarn::StringUtil::ToInt(text, &error));
            benchmark::DoNotOptimize(error);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_ToInt);

// A settings-like tree of `count` nodes in one flat list (a plant's device
// entries, say): the shape whose conversion grew with the square of its size.
std::unique_ptr<tarn::XmlNode> FlatTree(int64_t count)
{
    auto root = std::make_unique<tarn::XmlNode>("logger");
    for (int64_t i = 1; i < count; ++i) {
        auto child = std::make_unique<tarn::XmlNode>("connectedDevice");
        child->SetAttribute("name", "String-" + std::to_string(i));
        child->SetAttribute("deviceNumber", std::to_string(i));
        child->SetValue("1");
        root->AddChild(std::move(child));
    }
    return root;
}

void BM_XmlNodeToDomElement(benchmark::State& state)
{
    const std::unique_ptr<tarn::XmlNode> tree = FlatTree(state.range(0));
    for (auto _ : state) {
        Poco::AutoPtr<Poco::XML::Document> document = new Poco::XML::Document;
        document->suspendEvents();
        Poco::AutoPtr<Poco::XML::Element> root = tree->ToDomElement(*document);
        document->appendChild(root);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_XmlNodeToDomElement)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

// The whole save of a settings file: conversion, UTF-8 check, writing,
// flushing to disk and renaming.
void BM_XmlNodeWriteFile(benchmark::State& state)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-bench-xml-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string folder = buffer.data();
    const std::string path = folder + "/SystemSetting.xml";
    const std::unique_ptr<tarn::XmlNode> tree = FlatTree(state.range(0));
    for (auto _ : state) {
        if (!tree->WriteFile(path)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_XmlNodeWriteFile)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
