/*
 * Checks which command class the executor creates for each name in a fixed table, without running
 * a command. The test walks the table, asks the executor for a command with an id and no data, and
 * compares the dynamic type, name and id of the result with the row. After that it tries names
 * that come close to real ones and expects the class for failed requests.
 */
#include "command/add_device_request_command.h"
#include "command/command_test_support.h"
#include "command/delete_device_config_command.h"
#include "command/device_change_request_command.h"
#include "command/device_com_confirm_request_command.h"
#include "command/failed_request_command.h"
#include "command/get_device_communication_state_command.h"
#include "command/get_device_config_command.h"
#include "command/get_device_config_list_command.h"
#include "command/get_device_connection_info_request_command.h"
#include "command/get_device_serial_request_command.h"
#include "command/get_edit_state_request_command.h"
#include "command/get_latest_measurement_data.h"
#include "command/get_logger_state_request_command.h"
#include "command/get_measurement_data_command.h"
#include "command/logging_start_request_command.h"
#include "command/logging_stop_request_command.h"
#include "command/mod_device_request_command.h"
#include "command/network_reset_request_command.h"
#include "command/read_from_echonet_device_command.h"
#include "command/receive_request_command_executor.h"
#include "command/reset_storage_battery_command.h"
#include "command/restart_pcs_request_command.h"
#include "command/restart_request_command.h"
#include "command/restore_config_request_command.h"
#include "command/save_file_request_command.h"
#include "command/send_config_request_command.h"
#include "command/send_device_command.h"
#include "command/set_date_request_command.h"
#include "command/setting_edit_end_request_command.h"
#include "command/setting_edit_start_request_command.h"
#include "command/update_apk_request_command.h"
#include "command/update_logger_request_command.h"
#include "command/upload_file_request_command.h"
#include "command/upload_normal_log_request_command.h"
#include "command/write_to_echonet_device_command.h"
#include "common/constants.h"
#include "support/dynamic_type.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <typeindex>
#include <typeinfo>

namespace tarn {
namespace test {
namespace {

// Pairs a command name with the exact class expected for it. The type is kept as a pointer to its
// type_info, which the language keeps alive until the program ends, so rows need no ownership.
struct Row
{
    const std::string& name;
    // Null for a name whose command is not built yet.
    const std::type_info* type;
};

// The dispatch table, in its order.
const Row kRows[] = {
    {kCommandRestart, &typeid(RestartRequestCommand)},
    {kCommandRestartPcs, &typeid(RestartPcsRequestCommand)},
    {kCommandSendConfig, &typeid(SendConfigRequestCommand)},
    {kCommandGetMeasurementData, &typeid(GetMeasurementDataCommand)},
    {kCommandGetLatestMeasurementData, &typeid(GetLatestMeasurementData)},
    {kCommandSendDeviceCommand, &typeid(SendDeviceCommand)},
    {kCommandUpdateLogger, &typeid(UpdateLoggerRequestCommand)},
    {kCommandSaveFile, &typeid(SaveFileRequestCommand)},
    {kCommandUploadFile, &typeid(UploadFileRequestCommand)},
    {kCommandUploadNormalLog, &typeid(UploadNormalLogRequestCommand)},
    {kCommandNetworkReset, &typeid(NetworkResetRequestCommand)},
    {kCommandLoggingStartForLogger, &typeid(LoggingStartRequestCommand)},
    {kCommandLoggingStopForLogger, &typeid(LoggingStopRequestCommand)},
    {kCommandUpdateApkForLogger, &typeid(UpdateApkRequestCommand)},
    {kCommandSettingEditStartForLogger, &typeid(SettingEditStartRequestCommand)},
    {kCommandSettingEditEndForLogger, &typeid(SettingEditEndRequestCommand)},
    {kCommandDeviceComConfirmForLogger, &typeid(DeviceComConfirmRequestCommand)},
    {kCommandSetDateForLogger, &typeid(SetDateRequestCommand)},
    {kCommandSendConfigReadForLogger, &typeid(SendConfigRequestCommand)},
    {kCommandDeviceChangeForLogger, &typeid(DeviceChangeRequestCommand)},
    {kCommandAddDeviceForLogger, &typeid(AddDeviceRequestCommand)},
    {kCommandUpdateDeviceForLogger, &typeid(AddDeviceRequestCommand)},
    {kCommandRestoreConfigForLogger, &typeid(RestoreConfigRequestCommand)},
    {kCommandGetLoggerStateForLogger, &typeid(GetLoggerStateRequestCommand)},
    {kCommandGetEditStateForLogger, &typeid(GetEditStateRequestCommand)},
    {kCommandGetDeviceSerialForLogger, &typeid(GetDeviceSerialRequestCommand)},
    {kCommandGetDeviceConnectionInfoForLogger, &typeid(GetDeviceConnectionInfoRequestCommand)},
    {kCommandGetDeviceConfigListForLogger, &typeid(GetDeviceConfigListCommand)},
    {kCommandGetDeviceConfigForLogger, &typeid(GetDeviceConfigCommand)},
    {kCommandDeleteDeviceConfigForLogger, &typeid(DeleteDeviceConfigCommand)},
    {kCommandGetDeviceCommunicationState, &typeid(GetDeviceCommunicationStateCommand)},
    {kCommandWriteToEchonetDevice, &typeid(WriteToEchonetDeviceCommand)},
    {kCommandReadFromEchonetDevice, &typeid(ReadFromEchonetDeviceCommand)},
    {kCommandResetStorageBattery, &typeid(ResetStorageBatteryCommand)},
};

// Some classes serve two names: SendConfigRequestCommand and AddDeviceRequestCommand each stand in
// two rows. The names tried at the end differ from real ones by letter case, as in "savefile", or
// by a trailing space, as in "UploadFile ", so matching must neither fold case nor trim. The empty
// name must also give a failed command, not null.
TEST(DispatchTable, EveryNameCreatesItsClassAndNoneTheModifyCommand)
{
    // A fixed count makes a lost or added row visible, since the loop alone would simply check
    // fewer or more of them. Change it together with the table.
    ASSERT_EQ(34U, sizeof(kRows) / sizeof(kRows[0]));
    // One executor serves the whole test, so creating a command must not depend on the ones
    // created before it.
    ReceiveRequestCommandExecutor executor;
    std::set<std::string> names;
    for (size_t i = 0; i < sizeof(kRows) / sizeof(kRows[0]); ++i) {
        const Row& row = kRows[i];
        // Rows are reported from 1, so index 0 appears as "row 1" with its name.
        SCOPED_TRACE("row " + std::to_string(i + 1) + " [" + row.name + "]");
        // insert returns false in second for a name already seen. Without this check a row copied
        // by mistake would pass twice and the count of 34 would hide the name it replaced.
        EXPECT_TRUE(names.insert(row.name).second) << "name twice";
        // Null stands for a request without data, so the constructors of the commands must accept
        // it; a missing parameter may matter only once the command is executed.
        const ReceiveRequestCommandPtr command = executor.CreateCommand("9", row.name, nullptr);
        // Fatal, because the checks below dereference the command.
        ASSERT_NE(nullptr, command);
        // Stands before the test for a null type, so it also holds for a row that names no class
        // yet.
        EXPECT_NE(std::type_index(typeid(ModDeviceRequestCommand)), DynamicType(command));
        if (row.type == nullptr)
            continue;
        // Compares exact types: a class derived from the expected one would fail here.
        EXPECT_EQ(std::type_index(*row.type), DynamicType(command)) << DynamicType(command).name();
        // Where two names share a class the type cannot tell them apart, so the command itself has
        // to carry the name it was requested under.
        EXPECT_EQ(row.name, command->GetName());
        EXPECT_EQ("9", command->GetId());
    }
    // Only the exact name counts.
    for (const std::string name : {"Modify", "ModDevice", "ModDeviceForLogger", "savefile", "UploadFile ", ""})
        EXPECT_EQ(std::type_index(typeid(FailedRequestCommand)),
                  DynamicType(executor.CreateCommand("9", name, nullptr)))
            << "[" << name << "]";
}

} // namespace
} // namespace test
} // namespace tarn
