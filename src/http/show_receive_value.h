#pragma once

#include "acquisition/measurement_value.h"
#include "command/get_latest_measurement_data.h"
#include "config/xml_device_info.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarn {

// The measurement page: the latest value of every catalogue item of every
// configured device. Holds nothing.
class ShowReceiveValue
{
public:
    static const std::string kTimeFormat; // "%Y-%m-%d %H:%M:%S", local time

    // One row of the page: a value and the device it belongs to.
    class DeviceMeasurementValue
    {
    public:
        DeviceMeasurementValue(std::shared_ptr<MeasurementValue> value, std::shared_ptr<XmlDeviceInfo> device)
            : value_(std::move(value)), device_(std::move(device))
        {
        }
        virtual ~DeviceMeasurementValue() = default;

        const std::shared_ptr<MeasurementValue>& GetValue() const { return value_; }
        const std::shared_ptr<XmlDeviceInfo>& GetDevice() const { return device_; }

    private:
        std::shared_ptr<MeasurementValue> value_;
        std::shared_ptr<XmlDeviceInfo> device_;
    };
    using DeviceMeasurementValueList = std::vector<std::shared_ptr<DeviceMeasurementValue>>;

    virtual ~ShowReceiveValue() = default;

    // The whole page.
    std::string GetHtml();
    // The rows: for every device of the plant settings in settings order,
    // the catalogue's values of its class, in catalogue order. A device
    // that the catalogue does not know gives no row.
    void GetLatestValues(DeviceMeasurementValueList& list);
    // The value with three decimals, as printf's "%.3f" writes it, appended:
    // the page formats every value of the plant on every request.
    static void AppendValueText(std::string& text, double value);
    // The same rows for the latest-values command.
    static GetLatestMeasurementData::LatestValueList GetLatestValueRows();

private:
    using RowVisitor = std::function<void(const std::shared_ptr<MeasurementValue>& value,
                                          const std::string& displayName,
                                          const std::shared_ptr<XmlDeviceInfo>& device)>;
    // Each row in the order of GetLatestValues, without building the list.
    static void VisitLatestValues(const RowVisitor& visit);
};

} // namespace tarn
