/*
 * Checks the device class, property analysis and property name tables of the middleware against
 * copies typed by hand, then checks the lookups built on them. Two template helpers walk a typed
 * list and a table side by side, so a changed, missing, added or moved row fails with its
 * position. Three small wrappers chain the lookup calls and turn the outcome into a code and a
 * short text, which lets one list of rows cover hits, fallbacks and misses. The last tests give
 * lookups a table of their own, compare whole property maps byte by byte and pin the line printed
 * for an unknown class. A deliberate change to a table therefore needs the same change in the
 * typed copy here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "echonet/middleware/device_class_operations.h"
#include "echonet/middleware/device_class_table.h"
#include "echonet/middleware/mid_result.h"
#include "echonet/middleware/middleware_test_support.h"

namespace tarn {
namespace test {
namespace {

// One expected stretch of analysis rows: consecutive property codes that share size, type, count
// and access. ExpectAnalysisRows expands it to one table row per code, so {0x9D, 0x9F, 17, ...}
// stands for three rows.
struct TypedRange
{
    // Both ends are included; a single code has first equal to last. A range with last below first
    // would expand to no rows and so check nothing.
    uint8_t first;
    uint8_t last;
    // Compared with maxSize. The largest value typed here is 255, for controller code 0xE0, which
    // is also the most that this field can hold.
    uint8_t size;
    // Compared as a plain number with the type of the row; the tests attach no meaning to its
    // digits.
    uint8_t type;
    uint8_t count;
    // Readable text that AccessBits turns into flags before the comparison, so the order of the
    // words does not matter but their spelling does.
    const char* access;
};

// One expected row of a name table. Unlike TypedRange it covers a single code, because each code
// has its own name.
struct TypedName
{
    // As wide as the code in the name table, while the analysis rows are typed with 8-bit codes.
    uint32_t epc;
    const char* name;
    // An empty text means that the table must hold a null unit, not an empty string;
    // ExpectNameRows checks the difference.
    const char* unit;
};

// Typed apart from the code, a range of equal codes as one row.
const TypedRange kSuperClassRanges[] = {
    {0x80, 0x80, 1, 0x11, 1, "Get, Set, Anno"},
    {0x81, 0x81, 17, 0x91, 17, "Get, Set, Anno"},
    {0x82, 0x82, 4, 0x11, 4, "Get"},
    {0x83, 0x83, 17, 0x91, 17, "Get"},
    {0x84, 0x84, 2, 0x12, 1, "Get"},
    {0x85, 0x85, 4, 0x14, 1, "Get"},
    {0x86, 0x86, 225, 0x91, 225, "Get"},
    {0x87, 0x87, 1, 0x11, 1, "Get, Set"},
    {0x88, 0x88, 1, 0x11, 1, "Get, Anno"},
    {0x89, 0x89, 2, 0x12, 1, "Get"},
    {0x8A, 0x8B, 3, 0x11, 3, "Get"},
    {0x8C, 0x8D, 12, 0x11, 12, "Get"},
    {0x8E, 0x8E, 4, 0x11, 4, "Get"},
    {0x8F, 0x8F, 1, 0x11, 1, "Get, Set"},
    {0x93, 0x93, 1, 0x11, 1, "Get, Set"},
    {0x97, 0x97, 2, 0x11, 2, "Get, Set"},
    {0x98, 0x98, 4, 0x11, 4, "Get, Set"},
    {0x99, 0x99, 2, 0x12, 1, "Get, Set"},
    {0x9A, 0x9A, 5, 0xF1, 1, "Get"},
    {0x9D, 0x9F, 17, 0x91, 17, "Get"},
};

// Typed apart from the code, a range of equal codes as one row.
const TypedRange kNodeProfileRanges[] = {
    {0x88, 0x88, 1, 0x11, 1, "Get"},
    {0x8A, 0x8B, 3, 0x11, 3, "Get"},
    {0x8C, 0x8D, 12, 0x11, 12, "Get"},
    {0x8E, 0x8E, 4, 0x11, 4, "Get"},
    {0x9D, 0x9F, 17, 0x91, 17, "Get"},
    {0x80, 0x80, 1, 0x11, 1, "Get, Set, Anno"},
    {0x82, 0x82, 4, 0x11, 4, "Get"},
    {0x83, 0x83, 17, 0x91, 17, "Get"},
    {0x89, 0x89, 2, 0x12, 1, "Get"},
    {0xBF, 0xBF, 2, 0x12, 1, "Get, Set"},
    {0xD3, 0xD3, 3, 0x11, 3, "Get"},
    {0xD4, 0xD4, 2, 0x11, 2, "Get"},
    {0xD5, 0xD5, 253, 0x91, 253, "Anno"},
    {0xD6, 0xD6, 253, 0x91, 253, "Get"},
    {0xD7, 0xD7, 17, 0x91, 17, "Get"},
};

// Typed apart from the code, a range of equal codes as one row.
const TypedRange kStorageBatteryRanges[] = {
    {0xA0, 0xA5, 4, 0x14, 1, "Get"},
    {0xA6, 0xA7, 1, 0x11, 1, "Get, Set"},
    {0xA8, 0xA9, 4, 0x14, 1, "Get"},
    {0xAA, 0xAB, 4, 0x14, 1, "Get, Set, Anno"},
    {0xC7, 0xC7, 4, 0x14, 1, "Get"},
    {0xC8, 0xC9, 8, 0x14, 2, "Get"},
    {0xCA, 0xCB, 4, 0x12, 2, "Get"},
    {0xCC, 0xCE, 1, 0x11, 1, "Get, Set"},
    {0xCF, 0xCF, 1, 0x11, 1, "Get, Anno"},
    {0xD0, 0xD0, 4, 0x14, 1, "Get"},
    {0xD1, 0xD2, 2, 0x12, 1, "Get"},
    {0xD3, 0xD3, 4, 0x04, 1, "Get"},
    {0xD4, 0xD5, 2, 0x02, 1, "Get"},
    {0xD6, 0xD6, 4, 0x14, 1, "Get"},
    {0xD7, 0xD7, 1, 0x11, 1, "Set"},
    {0xD8, 0xD8, 4, 0x14, 1, "Get"},
    {0xD9, 0xD9, 1, 0x11, 1, "Set"},
    {0xDA, 0xDA, 1, 0x11, 1, "Get, Set, Anno"},
    {0xDB, 0xDB, 1, 0x11, 1, "Get"},
    {0xDC, 0xDD, 8, 0x14, 2, "Get"},
    {0xDE, 0xDF, 4, 0x12, 2, "Get"},
    {0xE0, 0xE0, 4, 0x04, 1, "Get, Set"},
    {0xE1, 0xE1, 2, 0x02, 1, "Get, Set"},
    {0xE2, 0xE2, 4, 0x14, 1, "Get"},
    {0xE3, 0xE3, 2, 0x12, 1, "Get"},
    {0xE4, 0xE6, 1, 0x11, 1, "Get"},
    {0xE7, 0xE8, 4, 0x14, 1, "Get, Set"},
    {0xE9, 0xEA, 2, 0x12, 1, "Get, Set"},
    {0xEB, 0xEC, 4, 0x14, 1, "Get, Set"},
    {0xED, 0xEE, 2, 0x12, 1, "Get, Set"},
    {0xEF, 0xEF, 2, 0x12, 1, "Get"},
};

// Typed apart from the code, a range of equal codes as one row.
const TypedRange kControllerRanges[] = {
    {0xC0, 0xC0, 40, 0x91, 40, "Get"},
    {0xC1, 0xC1, 2, 0x12, 1, "Get"},
    {0xC2, 0xC2, 2, 0x12, 1, "Get, Set"},
    {0xC3, 0xC3, 40, 0x91, 40, "Get"},
    {0xC4, 0xC4, 2, 0x11, 2, "Get"},
    {0xC5, 0xC5, 64, 0x91, 64, "Get"},
    {0xC6, 0xC6, 1, 0x11, 1, "Get"},
    {0xC7, 0xC7, 3, 0x11, 3, "Get"},
    {0xC8, 0xC8, 12, 0x91, 12, "Get"},
    {0xC9, 0xCA, 4, 0x11, 4, "Get"},
    {0xCB, 0xCB, 2, 0x12, 1, "Get"},
    {0xCC, 0xCD, 1, 0x11, 1, "Get"},
    {0xCE, 0xCF, 17, 0x91, 17, "Get"},
    {0xE0, 0xE0, 255, 0x91, 255, "Get"},
};

// Typed apart from the code, a range of equal codes as one row.
const TypedRange kHouseholdSolarRanges[] = {
    {0xD0, 0xD0, 1, 0x11, 1, "Get"},
    {0xE0, 0xE0, 2, 0x12, 1, "Get"},
    {0xE1, 0xE1, 4, 0x14, 1, "Get"},
    {0xE2, 0xE2, 1, 0x11, 1, "Set"},
    {0xE3, 0xE3, 4, 0x14, 1, "Get"},
    {0xE4, 0xE4, 1, 0x11, 1, "Set"},
    {0xE5, 0xE5, 1, 0x11, 1, "Get, Set"},
    {0xE6, 0xE9, 2, 0x12, 1, "Get, Set"},
};

// Typed apart from the code, a range of equal codes as one row.
const TypedRange kSmartMeterRanges[] = {
    {0xD3, 0xD3, 4, 0x14, 1, "Get"},
    {0xD7, 0xD7, 1, 0x11, 1, "Get"},
    {0xE0, 0xE0, 4, 0x14, 1, "Get"},
    {0xE1, 0xE1, 1, 0x11, 1, "Get"},
    {0xE2, 0xE2, 194, 0xF2, 1, "Get"},
    {0xE3, 0xE3, 4, 0x14, 1, "Get"},
    {0xE4, 0xE4, 194, 0xF2, 1, "Get"},
    {0xE5, 0xE5, 1, 0x11, 1, "Get, Set"},
    {0xE7, 0xE7, 4, 0x04, 1, "Get"},
    {0xE8, 0xE8, 4, 0x02, 2, "Get"},
    {0xEA, 0xEB, 11, 0xF4, 1, "Get"},
    {0xEC, 0xEC, 103, 0xF6, 1, "Get"},
    {0xED, 0xED, 7, 0xF7, 1, "Get, Set"},
};

// The 24 codes are the same, and in the same order, as those kSuperClassRanges expands to. Classes
// without a name table of their own are named from this one.
const TypedName kSuperClassNames[] = {
    {0x80, "operating_status", ""},
    {0x81, "installation_location", ""},
    {0x82, "specification_version_information", ""},
    {0x83, "node_identification_number", ""},
    {0x84, "instant_used_electric_energy", "W"},
    {0x85, "total_used_electric_energy", "0.001kWh"},
    {0x86, "manufacture_specific_error_code", ""},
    {0x87, "current_limit_setting", ""},
    {0x88, "fail_status", ""},
    {0x89, "error_description", ""},
    {0x8A, "manufacture_code", ""},
    {0x8B, "factory_code", ""},
    {0x8C, "product_code", ""},
    {0x8D, "production_number", ""},
    {0x8E, "date_of_production", ""},
    {0x8F, "power_saving_operation_setting", ""},
    {0x93, "remote_control_setting", ""},
    {0x97, "time_setting", ""},
    {0x98, "date_setting", ""},
    {0x99, "power_restriction_setting", "W"},
    {0x9A, "cumulative_operation_time", ""},
    {0x9D, "status_change_property_map", ""},
    {0x9E, "set_property_map", ""},
    {0x9F, "get_property_map", ""},
};

// The order is that of the table and not ascending: 0x88 to 0x9F come first, then 0x80 to 0x89,
// then 0xBF onwards. Sorting the rows would make the comparison by position fail. There is no 0x81
// here, nor in kNodeProfileRanges.
const TypedName kNodeProfileNames[] = {
    {0x88, "fail_status", ""},
    {0x8A, "manufacture_code", ""},
    {0x8B, "factory_code", ""},
    {0x8C, "product_code", ""},
    {0x8D, "production_number", ""},
    {0x8E, "date_of_production", ""},
    {0x9D, "status_change_property_map", ""},
    {0x9E, "set_property_map", ""},
    {0x9F, "get_property_map", ""},
    {0x80, "operating_status", ""},
    {0x82, "specification_version_information", ""},
    {0x83, "node_identification_number", ""},
    {0x89, "error_description", ""},
    {0xBF, "unit_discript_info", ""},
    {0xD3, "mynode_inst_num", ""},
    {0xD4, "mynode_class_num", ""},
    {0xD5, "instance_list_report", ""},
    {0xD6, "mynode_inst_list_s", ""},
    {0xD7, "mynode_class_list_s", ""},
};

// Spelling counts down to the capitals, as in rated_Electric_energy and
// reset_Integrated_discharge_power, since names are compared character by character. The units
// carry the scale of the raw value, so 0.1A means that one step is a tenth of an ampere.
const TypedName kStorageBatteryNames[] = {
    {0xA0, "ac_effective_capacity_charging", "Wh"},
    {0xA1, "ac_effective_capacity_discharging", "Wh"},
    {0xA2, "ac_charging_capacity", "Wh"},
    {0xA3, "ac_discharging_capacity", "Wh"},
    {0xA4, "ac_charging_possible_amount", "Wh"},
    {0xA5, "ac_discharging_possible_amount", "Wh"},
    {0xA6, "ac_charging_upper_limit_setting", "%"},
    {0xA7, "ac_discharge_lower_limit_setting", "%"},
    {0xA8, "ac_cumulative_charging_power_amount", "0.001kWh"},
    {0xA9, "ac_cumulative_discharging_power_amount", "0.001kWh"},
    {0xAA, "ac_charging_amount_set_value", "Wh"},
    {0xAB, "ac_discharge_amount_set_value", "Wh"},
    {0xC7, "ac_electrical_power_freeze", "Wh"},
    {0xC8, "minimal_maximal_charging_power", "W"},
    {0xC9, "minimal_maximal_discharging_power", "W"},
    {0xCA, "minimal_maximal_charging_current", "0.1A"},
    {0xCB, "minimal_maximal_discharging_current", "0.1A"},
    {0xCC, "re_interconnection_permission_settings", ""},
    {0xCD, "operation_permission_settings", ""},
    {0xCE, "self_sustained_operation_permission_settings", ""},
    {0xCF, "running_status", ""},
    {0xD0, "rated_Electric_energy", "Wh"},
    {0xD1, "rated_capacity", "0.1Ah"},
    {0xD2, "rated_voltage", "V"},
    {0xD3, "instantaneous_charge_discharge_power", "W"},
    {0xD4, "instantaneous_charge_discharge_current", "0.1A"},
    {0xD5, "instantaneous_charge_discharge_voltage", "V"},
    {0xD6, "integrated_discharge_power", "0.001kWh"},
    {0xD7, "reset_Integrated_discharge_power", ""},
    {0xD8, "integrated_charging_power", "0.001kWh"},
    {0xD9, "reset_Integrated_charging_power", ""},
    {0xDA, "operation_mode_setting", ""},
    {0xDB, "system_combination_status", ""},
    {0xDC, "minimal_maximal_charging_power_independent", "W"},
    {0xDD, "minimal_maximal_discharging_power_independent", "W"},
    {0xDE, "minimal_maximal_charging_current_independent", "0.1A"},
    {0xDF, "minimal_maximal_discharging_current_independent", "0.1A"},
    {0xE0, "specify_charging_discharging_one", "Wh"},
    {0xE1, "specify_charging_discharging_two", "0.1Ah"},
    {0xE2, "remaining_amount_of_storage_one", "Wh"},
    {0xE3, "remaining_amount_of_storage_two", "0.1Ah"},
    {0xE4, "remaining_amount_of_storage_three", "%"},
    {0xE5, "degraded_state", "%"},
    {0xE6, "type_batteries", ""},
    {0xE7, "specify_charging_energy_one", "Wh"},
    {0xE8, "specify_discharging_energy_one", "Wh"},
    {0xE9, "specify_charging_energy_two", "0.1Ah"},
    {0xEA, "specify_discharging_energy_two", "0.1Ah"},
    {0xEB, "specify_charging_energy_power", "W"},
    {0xEC, "specify_discharging_energy_power", "W"},
    {0xED, "specify_charging_energy_current", "0.1A"},
    {0xEE, "specify_discharging_energy_current", "0.1A"},
    {0xEF, "rated_voltage_independent", "V"},
};

// Holds more codes than kSmartMeterRanges: 0xD0 to 0xD2, 0xD4 to 0xD6 and 0xE9 have a name but no
// analysis row. A name found for a code thus does not show that the property can be looked up.
// 0xE6 is in neither list.
const TypedName kSmartMeterNames[] = {
    {0xD0, "power_division", ""},
    {0xD1, "segment_owner", ""},
    {0xD2, "wire_transfer_setting", ""},
    {0xD3, "synthetic_transformation_ratio", ""},
    {0xD4, "magnification_ratio_metamorphic_synthesis", ""},
    {0xD5, "instrument_certification_number", ""},
    {0xD6, "maturity_test_information", ""},
    {0xD7, "integral_power_consumption_significant_figures", "digit"},
    {0xE0, "integral_power_consumption_forward", "kWh"},
    {0xE1, "integral_power_consumption_unit", "kWh"},
    {0xE2, "history_integral_power_consumption_forward", "kWh"},
    {0xE3, "integral_power_consumption_reverse", "kWh"},
    {0xE4, "history_integral_power_consumption_reverse", "kWh"},
    {0xE5, "integrated_history_collection_date", ""},
    {0xE7, "instantaneous_power", "W"},
    {0xE8, "instantaneous_current", "0.1A"},
    {0xE9, "instantaneous_voltage", "0.1V"},
    {0xEA, "integral_power_consumption_forward_at_the_time", "Date + Time + kWh"},
    {0xEB, "integral_power_consumption_reverse_at_the_time", "Date + Time + kWh"},
    {0xEC, "history_integral_power_consumption_forward2", "Date + Time + kWh"},
    {0xED, "instrument_certification_number2", ""},
};

// A name is not a unique key across tables: installation_location is 0xE0 here and 0x81 in the
// super class.
const TypedName kControllerNames[] = {
    {0xC0, "controller_id", ""},
    {0xC1, "management_number", ""},
    {0xC2, "index", ""},
    {0xC3, "equipment_id", ""},
    {0xC4, "model", ""},
    {0xC5, "name", ""},
    {0xC6, "connected_status", ""},
    {0xC7, "equipment_factory_code", ""},
    {0xC8, "equipment_product_code", ""},
    {0xC9, "equipment_date_of_production", ""},
    {0xCA, "equipment_date_of_registration_update_date", ""},
    {0xCB, "equipment_date_of_registration_update_version", ""},
    {0xCC, "equipment_installation_location", ""},
    {0xCD, "equipment_fail_status", ""},
    {0xCE, "equipment_set_property_map", ""},
    {0xCF, "equipment_get_property_map", ""},
    {0xE0, "installation_location", ""},
};

// The name of 0xE1 ends with a blank, and so must the one in the table. Trimming it here would
// break the row check, and the lookup test expects the same blank.
const TypedName kHouseholdSolarNames[] = {
    {0xD0, "system_interconnection_status", ""},
    {0xE0, "measured_instantaneous_amount_of_electricity_generated", "W"},
    {0xE1, "measured_cumulative_amount_of_electricity_generated ", "0.001kWh"},
    {0xE2, "resetting_cumulative_amount_of_electricity_generated", ""},
    {0xE3, "measured_cumulative_amount_of_electricity_sold", "0.001kWh"},
    {0xE4, "resetting_cumulative_amount_of_electricity_sold", ""},
    {0xE5, "power_generation_limit_set_one", "%"},
    {0xE6, "power_generation_limit_set_two", "W"},
    {0xE7, "power_limit_setting_electricity_sales", "W"},
    {0xE8, "rated_power_value_power_generation", "W"},
    {0xE9, "rated_power_value_power_generation_independent", "W"},
};

// Builds the access flags by looking for each word in the text, so "Get, Anno" gives kMidAccessGet
// | kMidAccessAnno. The search is case sensitive, and a text with none of the three words gives 0
// without complaint, so a misspelt word shows up only as a failed comparison.
uint32_t AccessBits(const std::string& text)
{
    return (text.find("Get") != std::string::npos ? kMidAccessGet : 0) |
           (text.find("Set") != std::string::npos ? kMidAccessSet : 0) |
           (text.find("Anno") != std::string::npos ? kMidAccessAnno : 0);
}

// Expands the ranges into single codes and compares them with the table in order. N is deduced
// from the array, so a range added to a typed list is checked without a count to maintain. The
// helper returns void because ASSERT macros need that; a fatal failure leaves only this helper,
// and the calling test goes on to its next table.
template <size_t N>
void ExpectAnalysisRows(const char* tableName, const PropertyAnalysisRecord* table, const TypedRange (&ranges)[N])
{
    // Counts table rows across all ranges and is not reset between them. In the super class list,
    // range 10 (0x8A to 0x8B) covers rows 10 and 11, so range 11 starts at row 12.
    size_t row = 0;
    for (size_t r = 0; r < N; ++r) {
        // The counter is unsigned rather than uint8_t, which would wrap from 0xFF to 0 and never
        // pass a range that ends at 0xFF.
        for (unsigned epc = ranges[r].first; epc <= ranges[r].last; ++epc, ++row) {
            const PropertyAnalysisRecord& got = table[row];
            // Built for each row because row, code and range number differ from one another; the
            // range number leads back to the typed line.
            const std::string where = std::string(tableName) + " row " + std::to_string(row) + " epc " +
                                      std::to_string(epc) + " (range " + std::to_string(r) + ")";
            // A code of 0 marks the end of a table. Stopping here keeps the loop from reading past
            // a table that is shorter than the typed list.
            ASSERT_NE(0, got.epc) << where << ": table ends early";
            // Rows with a nonzero reserved field are passed over by MidFindAnalysisRecord, so such
            // a row would be present but could not be found.
            EXPECT_EQ(0U, got.reserved) << where;
            EXPECT_EQ(epc, got.epc) << where;
            EXPECT_EQ(ranges[r].size, got.maxSize) << where;
            EXPECT_EQ(ranges[r].type, got.type) << where;
            EXPECT_EQ(ranges[r].count, got.count) << where;
            EXPECT_EQ(AccessBits(ranges[r].access), got.access) << where;
        }
    }
    // After the last range, row is the number of expected rows and must index the end mark. This
    // catches rows added to the table but not typed here.
    EXPECT_EQ(0, table[row].epc) << tableName << ": more rows than " << row;
}

// Compares a name table with its typed list row by row, then requires the end mark right after row
// N - 1. Here a null name marks the end, unlike the analysis tables, which end at code 0.
template <size_t N>
void ExpectNameRows(const char* tableName, const PropertyNameRecord* table, const TypedName (&names)[N])
{
    for (size_t i = 0; i < N; ++i) {
        const std::string where = std::string(tableName) + " row " + std::to_string(i);
        // Must come before the comparisons below: building a string or comparing against a null
        // name is undefined, and reading further would leave a table that is too short.
        ASSERT_NE(nullptr, table[i].name) << where << ": table ends early";
        EXPECT_EQ(names[i].epc, table[i].epc) << where;
        // Wrapping one side in std::string compares the characters; two plain char pointers would
        // be compared by address.
        EXPECT_EQ(std::string(names[i].name), table[i].name) << where;
        // A null unit is read as empty text, since a std::string must not be compared with a null
        // pointer.
        EXPECT_EQ(std::string(names[i].unit), table[i].unit != nullptr ? table[i].unit : "") << where;
        // The line above accepts both null and "" for a missing unit; this one narrows it to null,
        // the form in which the PropertyName wrapper leaves the unit out.
        if (names[i].unit[0] == '\0') {
            EXPECT_EQ(nullptr, table[i].unit) << where;
        }
    }
    EXPECT_EQ(0U, table[N].epc) << tableName;
    EXPECT_EQ(nullptr, table[N].name) << tableName << ": more rows than " << N;
}

// Class codes without the instance byte, in table order; shifted left by 8 they give the classCode
// of an entry, so 0x027D becomes 0x027D00. The order is not ascending: 0x0EF0 stands first and
// 0x0279 last. The list holds 78 codes and is indexed up to kDeviceClassCount, so a class added to
// the table needs its code at the same position here.
const uint32_t kClassOrder[] = {
    0x0EF0, 0x0024, 0x0131, 0x0132, 0x0136, 0x0137, 0x0138, 0x013A, 0x013B, 0x013C, 0x013D, 0x013E, 0x013F,
    0x0140, 0x0141, 0x0144, 0x0147, 0x0148, 0x0149, 0x0150, 0x0151, 0x0152, 0x0153, 0x0154, 0x0262, 0x0268,
    0x0269, 0x026A, 0x026C, 0x026D, 0x0270, 0x0271, 0x0274, 0x0275, 0x0276, 0x0277, 0x0278, 0x027D, 0x0284,
    0x0285, 0x0286, 0x0288, 0x0299, 0x029D, 0x03B0, 0x03B1, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03BA, 0x03BC,
    0x03BD, 0x03BE, 0x03BF, 0x03C0, 0x03C1, 0x03C2, 0x03C3, 0x03C4, 0x03C7, 0x03C8, 0x03C9, 0x03CA, 0x03CB,
    0x03CC, 0x03CD, 0x03CF, 0x03D0, 0x03D1, 0x03D2, 0x0402, 0x0403, 0x0404, 0x0405, 0x05FE, 0x05FF, 0x0279,
};

// The empty table has no typed list, so only its first row is checked: code 0, which ends it at
// once. Classes without properties of their own point to it.
TEST(DeviceClassTable, AnalysisTablesHoldTheListedRows)
{
    ExpectAnalysisRows("super class", SuperClassAnalysisTable, kSuperClassRanges);
    ExpectAnalysisRows("node profile", NodeProfileAnalysisTable, kNodeProfileRanges);
    ExpectAnalysisRows("storage battery", StorageBatteryAnalysisTable, kStorageBatteryRanges);
    ExpectAnalysisRows("controller", ControllerAnalysisTable, kControllerRanges);
    ExpectAnalysisRows("household solar", HouseholdSolarAnalysisTable, kHouseholdSolarRanges);
    ExpectAnalysisRows("smart meter", SmartMeterAnalysisTable, kSmartMeterRanges);
    EXPECT_EQ(0, EmptyAnalysisTable[0].epc);
}

// Besides the rows, the test pins the list that leads from a class code to its name table,
// including its order.
TEST(DeviceClassTable, NameTablesHoldTheListedRows)
{
    ExpectNameRows("super class", SuperClassNameTable, kSuperClassNames);
    ExpectNameRows("node profile", NodeProfileNameTable, kNodeProfileNames);
    ExpectNameRows("storage battery", StorageBatteryNameTable, kStorageBatteryNames);
    ExpectNameRows("smart meter", SmartMeterNameTable, kSmartMeterNames);
    ExpectNameRows("controller", ControllerNameTable, kControllerNames);
    ExpectNameRows("household solar", HouseholdSolarNameTable, kHouseholdSolarNames);

    // Class code 0 stands for the super class and comes first. The other codes have a zero
    // instance byte.
    const struct
    {
        uint32_t classCode;
        const PropertyNameRecord* table;
    } list[] = {{0, SuperClassNameTable},          {0x0EF000, NodeProfileNameTable},
                {0x027D00, StorageBatteryNameTable}, {0x028800, SmartMeterNameTable},
                {0x05FF00, ControllerNameTable},     {0x027900, HouseholdSolarNameTable}};
    // Compares the table pointers, not their contents, which were checked above. The six rows give
    // indexes 0 to 5.
    for (size_t i = 0; i < sizeof list / sizeof list[0]; ++i) {
        EXPECT_EQ(list[i].classCode, PropertyNameTableList[i].classCode) << "list row " << i;
        EXPECT_EQ(list[i].table, PropertyNameTableList[i].table) << "list row " << i;
    }
    // The entry after the six listed ones ends the list through its null table; a seventh name
    // table would move this index.
    EXPECT_EQ(nullptr, PropertyNameTableList[6].table);
}

// Each entry is checked by position against kClassOrder. The five classes with an analysis table
// of their own are compared with that table and their get operation, the others with the shared
// set of operations.
TEST(DeviceClassTable, ClassesStandInTheirOrderWithTheirOperations)
{
    // Matched by class code and not by index, so these rows need not follow the order of the
    // table. Only the node profile and the controller have a get operation of their own; the other
    // three use the shared one with their own table.
    const struct
    {
        uint32_t classCode;
        const PropertyAnalysisRecord* table;
        MidGetPropertyOperation get;
    } own[] = {
        {0x0EF000, NodeProfileAnalysisTable, MidNodeProfileGetProperty},
        {0x027D00, StorageBatteryAnalysisTable, MidSharedClassGetProperty},
        {0x027900, HouseholdSolarAnalysisTable, MidSharedClassGetProperty},
        {0x028800, SmartMeterAnalysisTable, MidSharedClassGetProperty},
        {0x05FF00, ControllerAnalysisTable, MidControllerGetProperty},
    };
    // Counting the shared entries closes a gap: a class from the list above that is absent from
    // the table would otherwise never be compared.
    size_t shared = 0;
    for (size_t i = 0; i < kDeviceClassCount; ++i) {
        const DeviceClassEntry& entry = DeviceClassTable[i];
        // The shift adds the zero instance byte, as in 0x0288 to 0x028800.
        EXPECT_EQ(kClassOrder[i] << 8, entry.classCode) << "entry " << i;
        bool special = false;
        for (const auto& row : own) {
            if (row.classCode == entry.classCode) {
                special = true;
                EXPECT_EQ(row.table, entry.analysisTable) << "entry " << i;
                EXPECT_EQ(row.get, entry.getProperty) << "entry " << i;
            }
        }
        if (!special) {
            ++shared;
            EXPECT_EQ(EmptyAnalysisTable, entry.analysisTable) << "entry " << i;
            EXPECT_EQ(MidSharedClassGetProperty, entry.getProperty) << "entry " << i;
            EXPECT_EQ(MidSharedClassSetProperty, entry.setProperty) << "entry " << i;
            EXPECT_EQ(MidSharedClassRangeCheck, entry.rangeCheck) << "entry " << i;
        }
    }
    // The 78 codes of kClassOrder less the five classes in own leave 73.
    EXPECT_EQ(73U, shared);
    // The array has one element more than kDeviceClassCount, and its null analysis table marks the
    // end for code that walks it without the count.
    EXPECT_EQ(nullptr, DeviceClassTable[kDeviceClassCount].analysisTable);
    // The super class is kept outside DeviceClassTable with class code 0. That code is no valid
    // device class: the lookup test expects a miss for 0x000001.
    EXPECT_EQ(0U, SuperClassEntry.classCode);
    EXPECT_EQ(SuperClassAnalysisTable, SuperClassEntry.analysisTable);
    EXPECT_EQ(MidSuperClassRangeCheck, SuperClassEntry.rangeCheck);
}

// In ECHONET Lite, property codes from 0xF0 to 0xFF are left to each maker, so the tables must
// stay below 0xF0. The walks use the end marks of the tables rather than counts, so rows added
// later are covered too.
TEST(DeviceClassTable, NoMakerCodeStandsInAnyTable)
{
    const PropertyAnalysisRecord* analysis[] = {SuperClassAnalysisTable,    NodeProfileAnalysisTable,
                                                StorageBatteryAnalysisTable, ControllerAnalysisTable,
                                                HouseholdSolarAnalysisTable, SmartMeterAnalysisTable};
    for (const PropertyAnalysisRecord* table : analysis) {
        for (const PropertyAnalysisRecord* row = table; row->epc != 0; ++row) {
            // The int conversion makes the message show a number; a uint8_t would be printed as a
            // character.
            EXPECT_LT(row->epc, 0xF0) << "epc " << int{row->epc};
        }
    }
    // Goes through PropertyNameTableList up to its null table, so a name table added to that list
    // is checked with no change here, while a new analysis table has to be added to the array
    // above.
    for (const PropertyNameTableEntry* list = PropertyNameTableList; list->table != nullptr; ++list) {
        for (const PropertyNameRecord* row = list->table; row->name != nullptr; ++row) {
            EXPECT_LT(row->epc, 0xF0U) << row->name;
        }
    }
}

// One lookup and what it gave: the code and a short text of the result.
struct Outcome
{
    int code;
    std::string detail;
};

// Runs the two steps of a property lookup: find the table of the class, then the row in it. The
// text tells which step failed, "no table" for the first and nothing for the second. On success it
// also tells where the row was found, so battery code 0x8D gives "super size 12 type 11". An
// access of 0 accepts a row whatever its flags.
Outcome AnalysisRecord(uint32_t eoj, uint8_t epc, uint32_t access)
{
    const PropertyAnalysisRecord* table = nullptr;
    const int found = MidGetAnalysisTable(eoj, &table);
    if (found != kMidOk) {
        return {found, "no table"};
    }
    const PropertyAnalysisRecord* record = nullptr;
    const int code = MidFindAnalysisRecord(eoj, epc, access, table, &record);
    if (code != kMidOk) {
        return {code, ""};
    }
    // The position of the returned pointer shows whether the super class stepped in. The 24 is the
    // number of super class rows without the end mark and must follow the table when rows are
    // added.
    const bool superClass = record >= SuperClassAnalysisTable && record < SuperClassAnalysisTable + 24;
    return {code, std::string(superClass ? "super " : "class ") + "size " + std::to_string(record->maxSize) +
                      " type " + Hex(&record->type, 1)};
}

// Gives the class code of the entry found as two hex bytes, without the instance byte. For
// 0x027D05 the entry holds 0x027D00, and the text is "02 7D", which shows that the instance number
// plays no part in the search.
Outcome DeviceClass(uint32_t eoj)
{
    const DeviceClassEntry* entry = nullptr;
    const int code = MidFindDeviceClass(eoj, &entry);
    if (code != kMidOk) {
        return {code, ""};
    }
    // Bits 16 to 23 and 8 to 15 of the code; the cast drops what lies above the byte, so 0x027D00
    // >> 8 = 0x027D becomes 0x7D.
    const unsigned char bytes[] = {static_cast<unsigned char>(entry->classCode >> 16),
                                   static_cast<unsigned char>(entry->classCode >> 8)};
    return {code, Hex(bytes, 2)};
}

// Finds the name table of a class and then the name in it. A miss reports which table the first
// step chose, which separates a class with its own names from one that uses the super class names.
Outcome PropertyName(uint32_t eoj, uint8_t epc)
{
    const PropertyNameRecord* table = nullptr;
    const int found = MidFindNameTable(eoj, &table);
    if (found != kMidOk) {
        return {found, "no table"};
    }
    const PropertyNameRecord* record = nullptr;
    const int code = MidFindPropertyName(epc, table, &record);
    if (code != kMidOk) {
        return {code, table == SuperClassNameTable ? "super table" : "class table"};
    }
    // The quotes end before the unit, so a blank at the end of a name stays visible.
    return {code, std::string("\"") + record->name + "\"" + (record->unit != nullptr ? record->unit : "")};
}

// The result codes are typed as numbers, which pins their values as well: 0 for a hit, 51 when the
// class is unknown, 52 when the class is known but no row fits the code and access.
TEST(DeviceClassTable, LookupsFindTheirRowsAndFallBack)
{
    // Each lookup is stored as a function and runs in the loop below, so a failure is reported
    // with its row. The rows pair up hits and misses: battery 0xE2 is found for Get and refused
    // for Set, and node profile 0x81 is refused although the super class has it, because that
    // class does not fall back. Meter 0x80 gets its name from the super class, while meter 0xE6,
    // absent from both tables, reports the class table.
    const struct
    {
        const char* what;
        std::function<Outcome()> lookup;
        int code;
        std::string detail;
    } rows[] = {
        {"battery, instance 5", [] { return DeviceClass(0x027D05); }, 0, "02 7D"},
        {"solar, last in the table", [] { return DeviceClass(0x027901); }, 0, "02 79"},
        {"unknown class", [] { return DeviceClass(0x027A01); }, 51, ""},
        {"class code 0 is no entry", [] { return DeviceClass(0x000001); }, 51, ""},
        {"unknown class has no table", [] { return AnalysisRecord(0x027A01, 0x80, 0); }, 51, "no table"},
        {"battery 0x8D from the super class", [] { return AnalysisRecord(0x027D01, 0x8D, 0); }, 0,
         "super size 12 type 11"},
        {"battery 0xE2 own row", [] { return AnalysisRecord(0x027D01, 0xE2, kMidAccessGet); }, 0,
         "class size 4 type 14"},
        {"battery 0xE2 is not settable", [] { return AnalysisRecord(0x027D01, 0xE2, kMidAccessSet); }, 52, ""},
        {"battery 0xF5 in no table", [] { return AnalysisRecord(0x027D01, 0xF5, 0); }, 52, ""},
        {"node profile 0x81: no super class", [] { return AnalysisRecord(0x0EF001, 0x81, 0); }, 52, ""},
        {"node profile 0xD5 Anno only", [] { return AnalysisRecord(0x0EF001, 0xD5, kMidAccessGet); }, 52, ""},
        {"node profile 0xD5", [] { return AnalysisRecord(0x0EF001, 0xD5, kMidAccessAnno); }, 0,
         "class size 253 type 91"},
        {"meter 0xE2 history", [] { return AnalysisRecord(0x028801, 0xE2, 0); }, 0, "class size 194 type F2"},
        {"shared class 0x0131, 0x9A", [] { return AnalysisRecord(0x013101, 0x9A, 0); }, 0,
         "super size 5 type F1"},
        {"shared class 0x0131, 0xE0", [] { return AnalysisRecord(0x013101, 0xE0, 0); }, 52, ""},
        {"0x0262 names the super class", [] { return PropertyName(0x026201, 0x80); }, 0, "\"operating_status\""},
        {"0x0262 has no 0xE0 name", [] { return PropertyName(0x026201, 0xE0); }, 52, "super table"},
        {"meter 0x80 falls back", [] { return PropertyName(0x028801, 0x80); }, 0, "\"operating_status\""},
        {"meter 0xE7", [] { return PropertyName(0x028801, 0xE7); }, 0, "\"instantaneous_power\"W"},
        {"meter 0xE6 unnamed", [] { return PropertyName(0x028801, 0xE6); }, 52, "class table"},
        {"solar 0xE1 ends with a blank", [] { return PropertyName(0x027901, 0xE1); }, 0,
         "\"measured_cumulative_amount_of_electricity_generated \"0.001kWh"},
        {"unknown class has no names", [] { return PropertyName(0x027A01, 0x80); }, 51, "no table"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const Outcome got = rows[i].lookup();
        EXPECT_EQ(rows[i].code, got.code) << "row " << i << " " << rows[i].what;
        EXPECT_EQ(rows[i].detail, got.detail) << "row " << i << " " << rows[i].what;
    }
}

// Tries all codes but 0, which marks the end of a table and is no property. Of the 255 codes, the
// 24 in the set must be found and the other 231 must give 52.
TEST(DeviceClassTable, ASharedClassHasExactlyTheSuperClassProperties)
{
    const std::set<unsigned> superClass = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B,
                                           0x8C, 0x8D, 0x8E, 0x8F, 0x93, 0x97, 0x98, 0x99, 0x9A, 0x9D, 0x9E, 0x9F};
    // An unsigned counter can reach 256 and end the loop; a uint8_t would wrap to 0.
    for (unsigned code = 1; code <= 0xFF; ++code) {
        const int expected = superClass.count(code) == 1 ? 0 : 52;
        EXPECT_EQ(expected, AnalysisRecord(0x013101, static_cast<uint8_t>(code), 0).code) << "epc " << code;
    }
}

// Uses a small table made for the test, since the real ones hold no repeated codes and no marked
// rows. It also checks that null arguments give kMidBadArgument.
TEST(DeviceClassTable, TheLastMatchingRowWinsAndMarkedRowsNeverMatch)
{
    // Three usable rows share code 0xE0 and differ in size and access, so the returned pointer
    // tells which one was chosen. The two rows starting with 1 are marked by their reserved field,
    // and the zero row ends the table.
    const PropertyAnalysisRecord table[] = {
        {0, 0xE0, 1, 0x11, 1, kMidAccessGet},
        {0, 0xE0, 2, 0x12, 1, kMidAccessGet | kMidAccessSet},
        {0, 0xE0, 4, 0x14, 1, kMidAccessGet},
        {1, 0xE0, 8, 0x14, 2, kMidAccessGet},
        {1, 0xE1, 8, 0x14, 2, kMidAccessGet},
        {0, 0, 0, 0, 0, 0},
    };
    const PropertyAnalysisRecord* record = nullptr;
    ASSERT_EQ(kMidOk, MidFindAnalysisRecord(0x027D01, 0xE0, 0, table, &record));
    // With access 0 rows 0, 1 and 2 all fit and the last one wins. Row 3 comes later still but is
    // marked, so it does not count.
    EXPECT_EQ(&table[2], record);
    ASSERT_EQ(kMidOk, MidFindAnalysisRecord(0x027D01, 0xE0, kMidAccessSet, table, &record));
    // Only row 1 allows Set, so the access filter applies before the last match is chosen; row 2
    // must not hide it.
    EXPECT_EQ(&table[1], record);
    // The only 0xE1 row is marked, and the super class has no 0xE1 to fall back on.
    EXPECT_EQ(kMidUnknownEpc, MidFindAnalysisRecord(0x027D01, 0xE1, 0, table, &record));
    EXPECT_EQ(kMidBadArgument, MidFindAnalysisRecord(0x027D01, 0xE0, 0, nullptr, &record));
    EXPECT_EQ(kMidBadArgument, MidFindAnalysisRecord(0x027D01, 0xE0, 0, table, nullptr));
    EXPECT_EQ(kMidBadArgument, MidFindDeviceClass(0x027D01, nullptr));
    EXPECT_EQ(kMidBadArgument, MidGetAnalysisTable(0x027D01, nullptr));
    EXPECT_EQ(kMidBadArgument, MidFindNameTable(0x027D01, nullptr));
    const PropertyNameRecord* name = nullptr;
    EXPECT_EQ(kMidBadArgument, MidFindPropertyName(0x80, nullptr, &name));
    EXPECT_EQ(kMidBadArgument, MidFindPropertyName(0x80, SuperClassNameTable, nullptr));
}

// A property map starts with the number of codes. Up to 15 codes follow as a plain list; from 16
// on, a bitmap of 16 bytes follows, so the map takes 17 bytes in all. In the bitmap the low digit
// of the code selects the byte and the high digit the bit, with 0x8 as bit 0: 0xD3 sets bit 5 of
// byte 3, and together with 0x83 that byte becomes 0x21.
TEST(DeviceClassTable, PropertyMapsListUpTo15CodesAndBitmapFrom16)
{
    // Solar Set sits on the limit with 15 codes, 8 from the super class and 7 of its own, and is
    // still a list. Controller Get joins 24 super class codes and 17 of its own to 41, or 0x29.
    // The node profile takes nothing from the super class, so its Anno map has 0x80 and 0xD5 but
    // not 0x81 or 0x88.
    const struct
    {
        const char* what;
        uint32_t eoj;
        uint32_t access;
        std::string map;
    } rows[] = {
        {"node profile Anno", 0x0EF001, kMidAccessAnno, "02 80 D5"},
        {"node profile Set", 0x0EF001, kMidAccessSet, "02 80 BF"},
        {"node profile Get, 18 codes", 0x0EF001, kMidAccessGet,
         "12 01 00 01 21 20 00 20 20 01 01 01 01 01 03 03 0A"},
        {"controller Anno", 0x05FF01, kMidAccessAnno, "03 80 81 88"},
        {"controller Set", 0x05FF01, kMidAccessSet, "09 80 81 87 8F 93 97 98 99 C2"},
        {"controller Get, 41 codes", 0x05FF01, kMidAccessGet,
         "29 51 11 11 13 11 11 11 13 13 13 13 11 11 13 13 13"},
        {"solar Set", 0x027901, kMidAccessSet,
         "0F 80 81 87 8F 93 97 98 99 E2 E4 E5 E6 E7 E8 E9"},
        {"shared class Anno", 0x013101, kMidAccessAnno, "03 80 81 88"},
        {"shared class, any access, 24 codes", 0x013101, 0,
         "18 01 01 01 03 01 01 01 03 03 03 03 01 01 03 03 03"},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        unsigned char map[kMidPropertyMapSize];
        // The fill pattern and the start size of 99 differ from the expected results, so a byte or
        // a size that the call leaves unwritten shows up in the comparison.
        memset(map, 0xAA, sizeof map);
        size_t size = 99;
        EXPECT_EQ(kMidOk, MidGetPropertyMap(rows[i].eoj, map, &size, rows[i].access)) << "row " << i;
        EXPECT_EQ(rows[i].map, Hex(map, size)) << "row " << i << " " << rows[i].what;
    }
}

// An unknown class gives kMidNotFound, a size of 0 and one printed line; a null map gives
// kMidBadArgument.
TEST(DeviceClassTable, APropertyMapOfAnUnknownClassIsRefusedWithItsLine)
{
    unsigned char map[kMidPropertyMapSize];
    size_t size = 0;
    // Has to exist before the first call, because the text is compared only at the end, over all
    // three calls.
    StdoutCapture out;
    EXPECT_EQ(kMidNotFound, MidGetPropertyMap(0x027A01, map, &size, kMidAccessGet));
    EXPECT_EQ(0U, size);
    EXPECT_EQ(kMidBadArgument, MidGetPropertyMap(0x027D01, nullptr, &size, kMidAccessGet));
    {
        // With the debug flags at 0 the same refusal returns the same code but prints nothing.
        ScopedDebugFlags quiet(0);
        EXPECT_EQ(kMidNotFound, MidGetPropertyMap(0x027A01, map, &size, kMidAccessGet));
    }
    // One line for three calls: neither the null map nor the quiet call adds to it. The class code
    // is printed without a leading zero, so 0x027A01 appears as 0x27A01.
    EXPECT_EQ("[MidGetPropertyMap]:analyze table not find [veoj=0x27A01]\n", out.Text());
}

} // namespace
} // namespace test
} // namespace tarn
