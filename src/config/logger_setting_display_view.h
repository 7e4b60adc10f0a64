#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarn {

// The logger settings as they are listed for display: every pair sorted by
// key, the password masked. Built once after the table changes and shared
// by every reader until the next change, so a page request neither copies
// nor sorts the table; a copy of the view costs a reference count, and a
// view taken before a change keeps showing the table as it was.
class LoggerSettingDisplayView
{
public:
    using Entry = std::pair<std::string, std::string>;
    using Entries = std::vector<Entry>;
    using const_iterator = Entries::const_iterator;

    // No entries.
    LoggerSettingDisplayView();
    // The table's pairs sorted by key; a non-empty value of maskedKey is
    // shown as mask.
    LoggerSettingDisplayView(const std::unordered_map<std::string, std::string>& table, const std::string& maskedKey,
                             const std::string& mask);

    const_iterator begin() const { return entries_->begin(); }
    const_iterator end() const { return entries_->end(); }
    std::size_t size() const { return entries_->size(); }
    bool empty() const { return entries_->empty(); }

private:
    std::shared_ptr<const Entries> entries_;
};

} // namespace tarn
