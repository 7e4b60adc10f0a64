/*
 * Builds the sorted and masked list once, then holds it through a pointer to const so that copies
 * of a view can share it.
 */
#include "config/logger_setting_display_view.h"

#include <algorithm>

namespace tarn {

LoggerSettingDisplayView::LoggerSettingDisplayView() : entries_(std::make_shared<const Entries>()) {}

LoggerSettingDisplayView::LoggerSettingDisplayView(const std::unordered_map<std::string, std::string>& table,
                                                   const std::string& maskedKey, const std::string& mask)
{
    auto entries = std::make_shared<Entries>(table.begin(), table.end());
    std::sort(entries->begin(), entries->end());
    for (Entry& entry : *entries) {
        // An empty value stays empty, so the list still shows that no password is set.
        if (entry.first == maskedKey && !entry.second.empty())
            entry.second = mask;
    }
    entries_ = std::move(entries);
}

} // namespace tarn
