/*
 * Holds fixed texts as namespace-scope strings and no logic, grouped by the document, table or
 * protocol they belong to. The same text often recurs under several names; nothing links such
 * twins, so changing one leaves the others as they were. Comparison of std::string is
 * case-sensitive and the groups differ in spelling, so take the constant of the group at hand. The
 * strings are built at program start: a global object defined below the include in a source file
 * is initialised after them, but code run earlier from a file without this header has no such
 * guarantee.
 */
#pragma once

// The system's vocabulary: XML names, SQL columns, command names, response
// codes and protocol keywords. Code compares with and builds from these.
// C++17 inline variables give one instance in the whole program.

#include <string>

namespace tarn {

// Application
inline const std::string kAppVersion = "20170612";

// Command result codes
inline const std::string kResultCode400 = "400";
// Result codes are text, so a numeric code has to be converted before it is compared with one of
// these.
inline const std::string kResultCode401 = "401";
inline const std::string kResultCode500 = "500";
// The 7xx codes lie outside the 1xx to 5xx classes of HTTP, so this group as a whole cannot be
// handled as HTTP status codes.
inline const std::string kResultCode701 = "701";
inline const std::string kResultCode702 = "702";

// Database tables (the single-file stores' files carry the table's name)
inline const std::string kTableMeasurementLog = "measurement_log";
// Because a store's file takes its name from the table, a changed text makes the program look for
// another file and leaves the records already written under the old name.
inline const std::string kTableStatusLog = "status_log";
inline const std::string kTableOutputControlHistory = "output_control_history";
inline const std::string kTableOvgrRprHistory = "ovgr_rpr_history";
// The text starts with read_, which the constant's name does not show; search for the value when
// tracing this table.
inline const std::string kTableEchonetDeviceLog = "read_echonet_device_log";

// Database columns: measurement log
inline const std::string kColMeasurementCommonId = "commonId";
inline const std::string kColMeasurementTime = "time";
inline const std::string kColMeasurementPhysicalId = "physicalId";
inline const std::string kColMeasurementBranchNo = "branchNo";
inline const std::string kColMeasurementValueId = "valueId";
inline const std::string kColMeasurementValue = "value";
inline const std::string kColMeasurementScale = "scale";
// Same text as the cloud summary attribute kCloudSummaryFs, but the column commonId and the
// attribute commonid differ, so columns cannot be passed on as attribute names in general.
inline const std::string kColMeasurementFs = "fs";
inline const std::string kColMeasurementDeviceId = "deviceId";
// Four tables have a column with this text, each with its own constant; the ECHONET device log has
// none in its list. Using the constant of the table being queried keeps a rename in one table from
// reaching the others.
inline const std::string kColMeasurementSent = "sent";

// Database columns: output-control history
inline const std::string kColOutputControlDate = "date";
inline const std::string kColOutputControlRate = "rate";
inline const std::string kColOutputControlSent = "sent";

// Database columns: relay-trip history
inline const std::string kColRelayTripErrorDate = "error_date";
// This table writes its column names with underscores, while the measurement and status logs use
// capitals inside the word, as in errorCode.
inline const std::string kColRelayTripErrorType = "error_type";
// The cloud history attribute kCloudHistoryRecoverDate has the same text. They are separate
// constants, so a renamed column does not change what is sent.
inline const std::string kColRelayTripRecoverDate = "recover_date";
inline const std::string kColRelayTripSent = "sent";

// Database columns: ECHONET device log
inline const std::string kColEchonetLogClassCode = "classCode";
// The text is manufactureCode, without a second r. A column name has to match the table letter for
// letter, so this spelling must stay as long as the table has it.
inline const std::string kColEchonetLogManufactureCode = "manufactureCode";
inline const std::string kColEchonetLogSerialNumber = "serialNumber";
inline const std::string kColEchonetLogEpc = "epc";
inline const std::string kColEchonetLogValue = "value";
inline const std::string kColEchonetLogTime = "time";

// Database columns: status log
inline const std::string kColStatusTime = "time";
inline const std::string kColStatusErrorLevel = "errorLevel";
// Also a column of the measurement log under kColMeasurementPhysicalId. A query that joins both
// logs has to qualify the name with its table.
inline const std::string kColStatusPhysicalId = "physicalId";
inline const std::string kColStatusErrorCode = "errorCode";
inline const std::string kColStatusErrorDetail = "errorDetail";
inline const std::string kColStatusSent = "sent";
inline const std::string kColStatusDeviceName = "deviceName";
inline const std::string kColStatusDeviceNumber = "deviceNumber";

// Error record codes
inline const std::string kErrorCode1 = "1";
inline const std::string kErrorCode2 = "2";
inline const std::string kErrorCode3 = "3";
inline const std::string kErrorCodeR = "R";
inline const std::string kErrorCodeS = "S";
inline const std::string kErrorCode7 = "7";
// R7 begins with the text of kErrorCodeR and ends with that of kErrorCode7; R8 is built the same
// way. Compare whole strings, since a prefix or substring test would take one code for another.
inline const std::string kErrorCodeR7 = "R7";
inline const std::string kErrorCode8 = "8";
inline const std::string kErrorCodeR8 = "R8";

// Cloud command names
inline const std::string kCommandRestart = "Restart";
// Starts with the whole text of kCommandRestart. A prefix test for Restart would also accept this
// command, so dispatch needs full equality.
inline const std::string kCommandRestartPcs = "RestartPcs";
inline const std::string kCommandSendConfig = "SendConfig";
inline const std::string kCommandGetMeasurementData = "GetMeasurementData";
inline const std::string kCommandGetLatestMeasurementData = "GetLatestMeasurementData";
inline const std::string kCommandSendDeviceCommand = "SendDeviceCommand";
inline const std::string kCommandUpdateLogger = "UpdateLogger";
inline const std::string kCommandSaveFile = "SaveFile";
inline const std::string kCommandUploadFile = "UploadFile";
inline const std::string kCommandUploadNormalLog = "UploadNormalLog";
inline const std::string kCommandNetworkReset = "NetworkReset";
// The ForLogger ending belongs to the command text. Cutting it off yields a string that equals no
// constant in this group.
inline const std::string kCommandLoggingStartForLogger = "LoggingStartForLogger";
inline const std::string kCommandLoggingStopForLogger = "LoggingStopForLogger";
inline const std::string kCommandUpdateApkForLogger = "UpdateApkForLogger";
inline const std::string kCommandSettingEditStartForLogger = "SettingEditStartForLogger";
inline const std::string kCommandSettingEditEndForLogger = "SettingEditEndForLogger";
inline const std::string kCommandDeviceComConfirmForLogger = "DeviceComConfirmForLogger";
inline const std::string kCommandSetDateForLogger = "SetDateForLogger";
// Begins with the text of kCommandSendConfig, another pair that needs comparison of the full name.
inline const std::string kCommandSendConfigReadForLogger = "SendConfigReadForLogger";
inline const std::string kCommandDeviceChangeForLogger = "DeviceChangeForLogger";
inline const std::string kCommandAddDeviceForLogger = "AddDeviceForLogger";
inline const std::string kCommandUpdateDeviceForLogger = "UpdateDeviceForLogger";
inline const std::string kCommandRestoreConfigForLogger = "RestoreConfigForLogger";
inline const std::string kCommandGetLoggerStateForLogger = "GetLoggerStateForLogger";
inline const std::string kCommandGetEditStateForLogger = "GetEditStateForLogger";
inline const std::string kCommandGetDeviceSerialForLogger = "GetDeviceSerialForLogger";
inline const std::string kCommandGetDeviceConnectionInfoForLogger = "GetDeviceConnectionInfoForLogger";
inline const std::string kCommandGetDeviceConfigListForLogger = "GetDeviceConfigListForLogger";
inline const std::string kCommandGetDeviceConfigForLogger = "GetDeviceConfigForLogger";
inline const std::string kCommandDeleteDeviceConfigForLogger = "DeleteDeviceConfigForLogger";
// This name and the three after it lack the ForLogger ending, though they stand behind commands
// that have it. Position in the list therefore says nothing about the suffix.
inline const std::string kCommandGetDeviceCommunicationState = "GetDeviceCommunicationState";
inline const std::string kCommandWriteToEchonetDevice = "WriteToEchonetDevice";
inline const std::string kCommandReadFromEchonetDevice = "ReadFromEchonetDevice";
inline const std::string kCommandResetStorageBattery = "ResetStorageBattery";

// Command requests and their answers
inline const std::string kCommandRequestPath = "/commandRequest";
// The path repeats the element names kept in kCloudTagCommandRequest and kCloudTagCommand. They
// are not joined from those constants, so a renamed element has to be changed in both places or
// lookup and building will disagree.
inline const std::string kCommandRequestCommandPath = "/commandRequest/command";
inline const std::string kCommandRequestDataPath = "/commandRequest/requestData";
// The text id also serves kCloudResponseId and kCloudStatusId; which one is meant depends on the
// element it is read from or written to.
inline const std::string kCommandRequestId = "id";
inline const std::string kCommandParameterX = "x";
inline const std::string kCommandNotFound = "command not found.";
// Attribute of a device-definition file record: "1" when the settings use it
inline const std::string kCommandRecordUse = "use";
// Attributes of a latest-value record
inline const std::string kRecordDevice = "device";
inline const std::string kRecordName = "name";
inline const std::string kRecordBranch = "branch";
// A record shortens its time to one letter, while the time columns of the logs are spelled out, so
// a column constant cannot stand in for this one.
inline const std::string kRecordTime = "t";
inline const std::string kRecordUnit = "unit";

// Box tools run by commands (below the box root, except the shell)
inline const std::string kBoxShell = "/bin/bash";
// Starts with a slash, as the script paths below do, so a box root put in front needs no slash at
// its end.
inline const std::string kBoxKillall = "/usr/bin/killall";
// The leading dash makes this an option of killall, which expects the signal before the process
// name. SIGUSR1 ends a process that has not set up a handler for it or ignored it.
inline const std::string kBoxKillallSignal = "-SIGUSR1";
// A bare name without a directory, the form by which killall selects processes.
inline const std::string kBoxWatchdogDaemon = "watchdogd";
inline const std::string kBoxNetworkResetScript = "/usr/local/bmrscripts/initial_reset.sh";
inline const std::string kBoxPackageUpdateScript = "/usr/local/bmrcee/package_newest";
inline const std::string kBoxSetDateScript = "/usr/local/bmrntp/set_date.sh";

// ECHONET Lite codes: own manufacturer code of the virtual devices, storage battery class, household solar class
inline const std::string kEchonetManufacturerCode = "0x0000FE";
// Class codes are text with a 0x prefix and upper-case digits. ByteDataHolder::ToHexString gives
// lower case and no prefix, so the byte 0x7D comes out as 7d and does not equal this constant
// until it is reformatted.
inline const std::string kEchonetClassStorageBattery = "0x7D";
// An ECHONET Lite object is identified by class group and class together. This is the class byte
// alone, so a match on it says nothing about the group.
inline const std::string kEchonetClassHouseholdSolar = "0x79";
// ECHONET Lite multicast group
inline const std::string kEchonetMulticastGroup = "224.0.23.0";

// Plant settings: general, system and channel keys
inline const std::string kXmlGeneral = "general";
inline const std::string kXmlDeviceList = "deviceList";
inline const std::string kXmlContactList = "contactList";
inline const std::string kXmlChannelList = "channelList";
inline const std::string kXmlChannel = "channel";
// Channels, addresses and input contacts all use the text no for their number. Only the element
// that carries it tells them apart, so read it from the right node.
inline const std::string kXmlChannelNo = "no";
inline const std::string kXmlBaudRate = "baudRate";
inline const std::string kXmlReceptionInterval = "receptionInterval";
inline const std::string kXmlIpAddressSubnetAddress = "ipAddressSubnetAddress";
inline const std::string kXmlAddressList = "addressList";
inline const std::string kXmlAddressNo = "no";
inline const std::string kXmlAddress = "address";
inline const std::string kXmlDeviceId = "deviceId";
inline const std::string kXmlDeviceName = "deviceName";
// This key and the next are written with underscores among keys that capitalise inside the word.
// The spelling cannot be derived from the constant's name.
inline const std::string kXmlEnableMeasurementTime = "enable_measurement_time";
inline const std::string kXmlEnableErrorTime = "enable_error_time";
inline const std::string kXmlModbusAddress = "modbusAddress";
inline const std::string kXmlErrorWaitingTime = "errorWaitingTime";
inline const std::string kXmlIpAddressHostAddress = "ipAddressHostAddress";
inline const std::string kXmlUnitId = "unitId";
inline const std::string kXmlType = "type";
// All lower case here, but SubType in a device definition (kDevAttrSubType). A lookup with the
// wrong one of the two finds no match.
inline const std::string kXmlSubtype = "subtype";
inline const std::string kXmlManufacturer = "manufacturer";
inline const std::string kXmlModel = "model";
inline const std::string kXmlModelVersion = "modelVersion";
inline const std::string kXmlDeviceSettingFile = "deviceSettingFile";
// Plant settings write databit and stopbit, whereas device definitions write DataBits and
// StopBits. The same line parameter thus needs a different constant for each document.
inline const std::string kXmlDatabit = "databit";
inline const std::string kXmlStopbit = "stopbit";
inline const std::string kXmlParity = "parity";
inline const std::string kXmlComInterval = "comInterval";
inline const std::string kXmlComIntervalUnit = "comIntervalUnit";
inline const std::string kXmlIgnoreMeasurementList = "ignoreMeasurementList";
inline const std::string kXmlComEnabled = "comEnabled";
inline const std::string kXmlIdentificationNumber = "identificationNumber";
inline const std::string kXmlLoggerIp = "loggerIp";
inline const std::string kXmlLoggerDefaultGw = "loggerDefaultGw";
inline const std::string kXmlServerUrl = "serverUrl";
inline const std::string kXmlCloudCooperation = "cloudCooperation";
inline const std::string kXmlPvStartupDate = "pvStartupDate";
inline const std::string kXmlSystem = "system";
inline const std::string kXmlErrorValidTime = "errorValidTime";
inline const std::string kXmlMeasurementValidTime = "measurementValidTime";
inline const std::string kXmlSelfConsumptionControl = "selfConsumptionControl";
inline const std::string kXmlSummaryPeriod = "summaryPeriod";
// The bare key, beside errorValidTime and measurementValidTime above. Those capitalise Valid, so a
// search for validTime does not hit them.
inline const std::string kXmlValidTime = "validTime";
inline const std::string kXmlMonth = "month";
inline const std::string kXmlStartTime = "startTime";
inline const std::string kXmlEndTime = "endTime";
inline const std::string kXmlEnabled = "enabled";
inline const std::string kXmlPurchaseMeter = "purchaseMeter";
inline const std::string kXmlConsumptionMeter = "consumptionMeter";
inline const std::string kXmlThreshold = "threshold";
inline const std::string kXmlRaiseRate = "raiseRate";
// Formed differently from raiseRate, so neither key can be made from the other by swapping the
// verb.
inline const std::string kXmlLoweringRate = "loweringRate";
inline const std::string kXmlLocale = "locale";
// Lower case throughout, while the other list keys of this group, such as channelList, capitalise
// List.
inline const std::string kXmlLocalelist = "localelist";
inline const std::string kXmlTimezone = "timezone";
inline const std::string kXmlCommunicationErrorRetry = "communicationErrorRetry";
inline const std::string kXmlEchonetDeviceInfo = "echonetDeviceInfo";
inline const std::string kXmlPcsSerial = "pcsSerial";
inline const std::string kXmlStorageBatterySerial = "storageBatterySerial";
// The text begins with a small b followed by a capital M; both letters count in the lookup.
inline const std::string kXmlBMConnectSerial = "bMConnectSerial";
inline const std::string kXmlStorageBatteryRevision = "storageBatteryRevision";

// Virtual PCS model
inline const std::string kVirtualPcsModel = "AIPCS";

// Frame check and protocol names
inline const std::string kErrorCheckFcs = "FCS";
// Differs from FCS in the last letter alone, so both names have to be compared in full.
inline const std::string kErrorCheckFcc = "FCC";
inline const std::string kProtocolModbusRtu = "ModbusRTU";
inline const std::string kProtocolModbusTcp = "ModbusTCP";
inline const std::string kProtocolAscii = "ASCII";

// Device-definition XML vocabulary
inline const std::string kDevTagNormal = "lggrdev:Normal";
// The lggrdev: prefix is part of the text. These constants match the qualified name as written in
// the document; a file that binds the same namespace to another prefix would not match, and
// neither would a comparison with the local name.
inline const std::string kDevTagError = "lggrdev:Error";
inline const std::string kDevTagCondition = "lggrdev:Condition";
inline const std::string kDevTagCompareVariableName = "lggrdev:CompareVariableName";
inline const std::string kDevTagCompareVariableValue = "lggrdev:CompareVariableValue";
inline const std::string kDevTagCompareVariableBit = "lggrdev:CompareVariableBit";
inline const std::string kDevTagCompareValue = "lggrdev:CompareValue";
inline const std::string kDevTagCompareNotValue = "lggrdev:CompareNotValue";
inline const std::string kDevTagCompareBit = "lggrdev:CompareBit";
inline const std::string kDevTagCompareNotBit = "lggrdev:CompareNotBit";
inline const std::string kDevTagAction = "lggrdev:Action";
inline const std::string kDevTagOperationId = "lggrdev:OperationId";
// Attributes are listed without the prefix. In XML an unprefixed attribute belongs to no
// namespace, even on a prefixed element, so adding lggrdev: would name a different attribute.
inline const std::string kDevAttrMode = "Mode";
inline const std::string kDevKeyOr = "OR";
inline const std::string kDevKeyAnd = "AND";
// Written in capitals, unlike the true and false of an XML Schema boolean. A parser for that type
// does not accept these words, so they are matched as text.
inline const std::string kDevKeyTrue = "TRUE";
inline const std::string kDevKeyFalse = "FALSE";
inline const std::string kDevKeyTimeout = "TIMEOUT";
inline const std::string kDevTagDeviceInfo = "lggrdev:DeviceInfo";
inline const std::string kDevTagType = "lggrdev:Type";
inline const std::string kDevTagManufacturer = "lggrdev:Manufacturer";
inline const std::string kDevTagModel = "lggrdev:Model";
inline const std::string kDevTagRS485Mode = "lggrdev:RS485Mode";
inline const std::string kDevTagExpressionNo = "lggrdev:ExpressionNo";
inline const std::string kDevTagDefaultParams = "lggrdev:DefaultParams";
inline const std::string kDevTagBaudRate = "lggrdev:BaudRate";
inline const std::string kDevTagDataBits = "lggrdev:DataBits";
inline const std::string kDevTagStopBits = "lggrdev:StopBits";
inline const std::string kDevTagParity = "lggrdev:Parity";
inline const std::string kDevTagDelimiterType = "lggrdev:DelimiterType";
inline const std::string kDevTagByteAfterDelimiter = "lggrdev:ByteAfterDelimiter";
inline const std::string kDevTagComTimeOutErrCode = "lggrdev:ComTimeOutErrCode";
inline const std::string kDevTagComInterval = "lggrdev:ComInterval";
inline const std::string kDevTagEmergencyStopMode = "lggrdev:EmergencyStopMode";
inline const std::string kDevAttrSubType = "SubType";
// kDevAttrFileVersion and kEchoDevAttrVersion have the same text. The element on which Version is
// read decides which version it is, so keep the constant that goes with that element.
inline const std::string kDevAttrInfoVersion = "Version";
inline const std::string kDevAttrGrain = "Grain";
inline const std::string kDevTagVariables = "lggrdev:Variables";
inline const std::string kDevTagStructures = "lggrdev:Structures";
inline const std::string kDevAttrFileName = "FileName";
inline const std::string kDevAttrFileVersion = "Version";

// Plant settings: PCS list keys
inline const std::string kPcsXmlPcsList = "pcsList";
inline const std::string kPcsXmlPcs = "pcs";
inline const std::string kPcsXmlPcsName = "pcsName";
inline const std::string kPcsXmlManufacturer = "manufacturer";
inline const std::string kPcsXmlModel = "model";
inline const std::string kPcsXmlSerial = "serial";
inline const std::string kPcsXmlPcsType = "pcsType";
inline const std::string kPcsXmlPcsGeneral = "pcsGeneral";
// The seven keys from here to delimiterBytes have the same texts in the weather-sensor,
// electricity-meter and pulse-meter groups. They are separate constants: if one of these spellings
// changes in all four lists, it has to be edited four times.
inline const std::string kPcsXmlRs485Interface = "rs485Interface";
inline const std::string kPcsXmlCommunicationAddress = "communicationAddress";
inline const std::string kPcsXmlTimeout = "timeout";
inline const std::string kPcsXmlRs485Mode = "rs485Mode";
// Starts with a capital, unlike the other keys of this list. The three sensor and meter lists
// below repeat that spelling, and the device definition adds the lggrdev: prefix to it.
inline const std::string kPcsXmlExpressionNo = "ExpressionNo";
inline const std::string kPcsXmlDelimiterType = "delimiterType";
inline const std::string kPcsXmlDelimiterBytes = "delimiterBytes";
inline const std::string kPcsXmlRatedOutput = "ratedOutput";
inline const std::string kPcsXmlConversionEfficiency = "conversionEfficiency";
inline const std::string kPcsXmlNumberOfMpptIC = "numberOfMpptIC";
inline const std::string kPcsXmlSolarBatteryPower = "solarBatteryPower";

// Plant settings: weather-sensor list keys
inline const std::string kWeatherXmlWeatherSensorList = "weatherSensorList";
inline const std::string kWeatherXmlWeatherSensor = "weatherSensor";
// The key for the name depends on the list: pcsName, sensorName or meterName. Code that walks
// several lists has to choose it per list.
inline const std::string kWeatherXmlSensorName = "sensorName";
// Plain type here, but pcsType in the PCS list, so the two lists cannot share one lookup for it.
inline const std::string kWeatherXmlType = "type";
inline const std::string kWeatherXmlSerial = "serial";
inline const std::string kWeatherXmlRs485Interface = "rs485Interface";
inline const std::string kWeatherXmlCommunicationAddress = "communicationAddress";
inline const std::string kWeatherXmlTimeout = "timeout";
inline const std::string kWeatherXmlRs485Mode = "rs485Mode";
inline const std::string kWeatherXmlExpressionNo = "ExpressionNo";
inline const std::string kWeatherXmlDelimiterType = "delimiterType";
inline const std::string kWeatherXmlDelimiterBytes = "delimiterBytes";
inline const std::string kWeatherXmlModuleField = "moduleField";
inline const std::string kWeatherXmlSensitivityCoefficient = "sensitivityCoefficient";

// Plant settings: electricity-meter list keys
inline const std::string kMeterXmlElectricityMeterList = "electricityMeterList";
inline const std::string kMeterXmlElectricityMeter = "electricityMeter";
inline const std::string kMeterXmlAlternatePcsSettings = "alternatePcsSettings";
inline const std::string kMeterXmlMeterName = "meterName";
// Same text as kCommandRecordUse, which belongs to a device-definition file record and not to the
// plant settings.
inline const std::string kMeterXmlUse = "use";
inline const std::string kMeterXmlModel = "model";
inline const std::string kMeterXmlSerial = "serial";
inline const std::string kMeterXmlRs485Interface = "rs485Interface";
inline const std::string kMeterXmlCommunicationAddress = "communicationAddress";
inline const std::string kMeterXmlTimeout = "timeout";
inline const std::string kMeterXmlRs485Mode = "rs485Mode";
inline const std::string kMeterXmlExpressionNo = "ExpressionNo";
inline const std::string kMeterXmlDelimiterType = "delimiterType";
inline const std::string kMeterXmlDelimiterBytes = "delimiterBytes";
inline const std::string kMeterXmlRatedOutput = "ratedOutput";
inline const std::string kMeterXmlSolarBatteryPower = "solarBatteryPower";
// Not the weather sensor's moduleField: the added word also changes the capital, so neither text
// contains the other.
inline const std::string kMeterXmlSelectedModuleField = "selectedModuleField";

// Plant settings: pulse-meter list keys
inline const std::string kPulseXmlPulseElectricityMeterList = "pulseElectricityMeterList";
inline const std::string kPulseXmlPulseElectricityMeter = "pulseElectricityMeter";
inline const std::string kPulseXmlMeterName = "meterName";
inline const std::string kPulseXmlModel = "model";
inline const std::string kPulseXmlSerial = "serial";
inline const std::string kPulseXmlRs485Interface = "rs485Interface";
inline const std::string kPulseXmlCommunicationAddress = "communicationAddress";
inline const std::string kPulseXmlTimeout = "timeout";
inline const std::string kPulseXmlRs485Mode = "rs485Mode";
inline const std::string kPulseXmlExpressionNo = "ExpressionNo";
inline const std::string kPulseXmlDelimiterType = "delimiterType";
inline const std::string kPulseXmlDelimiterBytes = "delimiterBytes";
inline const std::string kPulseXmlMeterReadingDate = "meterReadingDate";

// Plant settings: ECHONET Lite device-list keys
inline const std::string kEchoXmlEcoCuteDeviceList = "ecoCuteDeviceList";
// Household is written houseHold, with a capital H in the middle, in the list key, the element key
// and the type text alike.
inline const std::string kEchoXmlHouseHoldSolarPowerGenerationDeviceList = "houseHoldSolarPowerGenerationDeviceList";
inline const std::string kEchoXmlStorageBatteryDeviceList = "storageBatteryDeviceList";
inline const std::string kEchoXmlSmartMeterDeviceList = "smartMeterDeviceList";
inline const std::string kEchoXmlEcoCuteDevice = "ecoCuteDevice";
inline const std::string kEchoXmlHouseHoldSolarPowerGenerationDevice = "houseHoldSolarPowerGenerationDevice";
inline const std::string kEchoXmlStorageBatteryDevice = "storageBatteryDevice";
inline const std::string kEchoXmlSmartMeterDevice = "smartMeterDevice";
// The first four types are the element keys without Device and with a capital first letter:
// ecoCuteDevice gives EcoCute. The case differs, so an element name has to be mapped to its type
// and cannot be compared with it directly.
inline const std::string kEchoTypeEcoCute = "EcoCute";
inline const std::string kEchoTypeHouseHoldSolarPowerGeneration = "HouseHoldSolarPowerGeneration";
inline const std::string kEchoTypeStorageBattery = "StorageBattery";
inline const std::string kEchoTypeSmartMeter = "SmartMeter";
// Unlike the four types above, this one has no list key and no element key in the group.
inline const std::string kEchoTypeUniversalMeter = "UniversalMeter";
// ECHONET Lite property values: type texts of a read value, and the unit that the smart meter's energy unit scales
inline const std::string kEchoValueTypeInt16 = "int16";
inline const std::string kEchoValueTypeInt32 = "int32";
inline const std::string kEchoValueTypeChar = "char";
// Contains the text int16, as uint32 contains int32. A substring test for the signed type would
// also accept the unsigned one and misread values with the top bit set: 0xFFFF is 65535 as uint16
// but -1 as int16.
inline const std::string kEchoValueTypeUint16 = "uint16";
inline const std::string kEchoValueTypeUint32 = "uint32";
inline const std::string kEchoUnitKwh = "kWh";
inline const std::string kEchoXmlDeviceName = "deviceName";
inline const std::string kEchoXmlType = "type";
inline const std::string kEchoXmlModel = "model";
inline const std::string kEchoXmlReplace = "replace";
// Written with an underscore, unlike the other keys of these device lists.
inline const std::string kEchoXmlEnableSummary = "enable_summary";
inline const std::string kEchoXmlCommunicationAddress = "communicationAddress";
// ECHONET Lite devices use serialNumber where the PCS, sensor and meter lists use serial.
inline const std::string kEchoXmlSerialNumber = "serialNumber";
inline const std::string kEchoXmlVirtualPcsInterface = "virtualPcsInterface";
inline const std::string kEchoXmlVirtualPcsCommunicationAddress = "virtualPcsCommunicationAddress";

// Device classes of the measurement catalogue (besides the ECHONET Lite types)
inline const std::string kDeviceClassPcs = "PCS";
inline const std::string kDeviceClassIrradiationMeter = "IrradiationMeter";
inline const std::string kDeviceClassPmp = "PMP";

// Plant settings: input-contact keys
inline const std::string kContactXmlInputContact = "inputContact";
inline const std::string kContactXmlNo = "no";
inline const std::string kContactXmlGroupName = "groupName";
inline const std::string kContactXmlContactType = "contactType";
inline const std::string kContactXmlContactName = "contactName";
inline const std::string kContactXmlEffective = "effective";
inline const std::string kContactXmlPriority = "priority";

// Scan results
inline const std::string kScanSuccess = "SUCCESS";
// Same texts as kCloudStatusSuccess and kCloudStatusFailure, kept apart so that a change to the
// cloud's wording does not alter scan results.
inline const std::string kScanFailure = "FAILURE";

// Plant settings: logger attributes
inline const std::string kLoggerAttrPlaneName = "planeName";
inline const std::string kLoggerAttrPlantId = "plantId";
inline const std::string kLoggerAttrLoggerId = "loggerId";
// Lower case throughout, and it contains the text of kLoggerAttrVersion. The two are separate
// attributes, so look each up by its full name.
inline const std::string kLoggerAttrAppversion = "appversion";
inline const std::string kLoggerAttrVersion = "version";
inline const std::string kLoggerAttrSerial = "serial";
inline const std::string kLoggerAttrTimestamp = "timestamp";

// Cloud document vocabulary
inline const std::string kCloudRequestLid = "lid";
inline const std::string kCloudRequestPsid = "psid";
inline const std::string kCloudRequestSn = "sn";
inline const std::string kCloudRequestT = "t";
// The error and summary attributes are in lower case: physicalid, devicename and commonid, where
// the database columns are physicalId, deviceName and commonId. XML names are case-sensitive, so
// writing a column name as the attribute would produce a different one.
inline const std::string kCloudErrorPhysicalId = "physicalid";
inline const std::string kCloudErrorLevel = "level";
inline const std::string kCloudErrorT = "t";
inline const std::string kCloudErrorX = "x";
inline const std::string kCloudErrorDeviceName = "devicename";
inline const std::string kCloudErrorDeviceNumber = "devicenumber";
inline const std::string kCloudSummarySc = "sc";
inline const std::string kCloudSummaryFs = "fs";
inline const std::string kCloudSummaryCommonId = "commonid";
inline const std::string kCloudSummaryT = "t";
inline const std::string kCloudSummaryX = "x";
inline const std::string kCloudConnectionIndex = "index";
inline const std::string kCloudConnectionT = "t";
inline const std::string kCloudDetailCode = "code";
inline const std::string kCloudDetailMessage = "message";
inline const std::string kCloudDetailDetail = "detail";
inline const std::string kCloudResponseId = "id";
inline const std::string kCloudResponseLoggerId = "loggerId";
inline const std::string kCloudResponsePlantId = "plantId";
inline const std::string kCloudStatus = "status";
inline const std::string kCloudStatusSuccess = "SUCCESS";
inline const std::string kCloudStatusFailure = "FAILURE";
inline const std::string kCloudListX = "x";
inline const std::string kCloudResponseDate = "date";
inline const std::string kCloudHistoryDate = "date";
inline const std::string kCloudHistoryRecoverDate = "recover_date";
// Bare element names, without the leading slash of kCommandRequestPath. A slash is not allowed in
// an XML name, so the path constant cannot be used to create the element.
inline const std::string kCloudTagCommandRequest = "commandRequest";
inline const std::string kCloudTagCommand = "command";
inline const std::string kCloudTagRequestData = "requestData";
inline const std::string kCloudTagCommandResponse = "commandResponse";
inline const std::string kCloudTagResponseData = "responseData";
inline const std::string kCloudTagRecord = "p";
inline const std::string kCloudTagList = "l";
inline const std::string kCloudTagSunSummaryData = "sun_summary_data";
inline const std::string kCloudSunSummaryVersion = "v";
// The version is text, so it can be written as an attribute value without conversion.
inline const std::string kCloudSunSummaryVersionValue = "1";
inline const std::string kCloudTagDevice = "d";
inline const std::string kCloudTagErrorRecord = "e";
inline const std::string kCloudTagConnectionRecord = "c";
// Begins with the text of kCloudTagList, so tell the two elements apart by the whole name.
inline const std::string kCloudTagHistoryList = "li";
// Requests the system sends to the cloud
inline const std::string kCloudCommandReceiveLog = "ReceiveLog";
inline const std::string kCloudCommandReceiveMeasurementData = "ReceiveMeasurementData";
inline const std::string kCloudCommandReceiveError = "ReceiveError";
inline const std::string kCloudCommandOutputContactChanged = "OutputContactChanged";
inline const std::string kCloudCommandReceiveConfig = "ReceiveConfig";
inline const std::string kCloudCommandReplaceConfig = "ReplaceConfig";
inline const std::string kCloudCommandRelocateDevice = "RelocateDevice";
// Despite its ending this is the name of a request to the cloud, not of a reply.
inline const std::string kCloudCommandUpdateApplicationResponse = "UpdateApplicationResponse";
inline const std::string kCloudCommandUpdateOutputControlHistory = "UpdateOutputControlHistory";
// The command has Upr in its name, but the table ovgr_rpr_history does not, so neither name can be
// derived from the other.
inline const std::string kCloudCommandUpdateOvgrUprRprHistory = "UpdateOvgrUprRprHistory";
// Parts of the "UpdateApplicationResponse" request
inline const std::string kCloudPackageName = "name";
inline const std::string kCloudStatusId = "id";
// The reply part holding the plant settings the cloud keeps
inline const std::string kCloudResponseLoggerPath = "/logger";
// Where a reply's parts are found (XML library node paths).
inline const std::string kCloudResponsePath = "/commandResponse";
// Extends kCloudResponsePath by the element in kCloudTagResponseData. The text is written out in
// full, so a renamed parent element has to be changed in both paths.
inline const std::string kCloudResponseDataPath = "/commandResponse/responseData";

// Device-definition variable vocabulary
inline const std::string kVarAttrDefaultValue = "DefaultValue";
// Lower case, whereas the parity text kDefParityNone is None. The two words are not
// interchangeable in a comparison.
inline const std::string kVarKeyNone = "none";
inline const std::string kVarAttrByteCount = "ByteCount";
inline const std::string kVarCheckBcc1 = "BCC-1";
// The four check names differ in their last digit alone, so a test for the shared start cannot
// tell which check is meant.
inline const std::string kVarCheckBcc2 = "BCC-2";
inline const std::string kVarCheckBcc3 = "BCC-3";
inline const std::string kVarCheckBcc4 = "BCC-4";
// Device-definition attributes start with a capital; the plant settings write the same words
// small, as in type, name parts and address.
inline const std::string kVarAttrType = "Type";
inline const std::string kVarAttrName = "Name";
inline const std::string kVarAttrUnit = "Unit";
inline const std::string kVarAttrScaleFactor = "ScaleFactor";
inline const std::string kVarAttrMeasurementId = "MeasurementId";
inline const std::string kVarAttrAddress = "Address";
inline const std::string kVarAttrBit = "Bit";
inline const std::string kVarAttrStructureType = "StructureType";
inline const std::string kVarAttrVariableOffset = "VariableOffset";

// ECHONET Lite device-definition vocabulary
inline const std::string kEchoDevRootPath = "/lggrdev:EchonetLiteDevices";
inline const std::string kEchoDevTagDevice = "lggrdev:Device";
// Has the same text as kDevTagDeviceInfo, as Type and Model below match their kDevTag twins. The
// root element, not these tags, shows that a file is an ECHONET Lite definition.
inline const std::string kEchoDevTagDeviceInfo = "lggrdev:DeviceInfo";
inline const std::string kEchoDevTagProperties = "lggrdev:Properties";
inline const std::string kEchoDevTagType = "lggrdev:Type";
inline const std::string kEchoDevTagModel = "lggrdev:Model";
inline const std::string kEchoDevAttrVersion = "Version";
inline const std::string kEchoDevTagClassGroup = "lggrdev:ClassGroup";
inline const std::string kEchoDevTagClass = "lggrdev:Class";
inline const std::string kEchoDevTagErrorType = "lggrdev:ErrorType";
inline const std::string kEchoDevTagManufacturerCode = "lggrdev:ManufacturerCode";
inline const std::string kEchoDevAttrName = "Name";
inline const std::string kEchoDevAttrType = "Type";
// Three spellings of this word exist: Epc as a definition attribute, epc as a log column and EPC
// as a command parameter. Each place needs its own constant.
inline const std::string kEchoDevAttrEpc = "Epc";
inline const std::string kEchoDevAttrTiming = "Timing";
inline const std::string kEchoDevAttrSize = "Size";
inline const std::string kEchoDevAttrUnit = "Unit";
inline const std::string kEchoDevAttrScaleFactor = "ScaleFactor";
inline const std::string kEchoDevAttrMeasurementId = "MeasurementId";
inline const std::string kEchoDevAttrErrCode = "ErrCode";
inline const std::string kEchoDevAttrErrLevel = "ErrLevel";
inline const std::string kEchoDevAttrErrBit = "ErrBit";
// ECHONET Lite device-definition files: root and identification path, unit-scale rows, property kinds and log timings
inline const std::string kEchoDevTagRoot = "lggrdev:EchonetLiteDevices";
// Has no leading slash, so the path is relative and starts with the root element. It has to be
// resolved from the document node; from the root element itself it would look for a second root
// below it.
inline const std::string kEchoDevInfoPath = "lggrdev:EchonetLiteDevices/lggrdev:Device/lggrdev:DeviceInfo";
inline const std::string kEchoDevAttrScaleValue = "value";
inline const std::string kEchoDevAttrScaleSf = "sf";
// Target is capitalised, while value and sf of the same rows are not.
inline const std::string kEchoDevAttrScaleTarget = "Target";
// A property kind in lower case, not to be confused with the attribute Unit in kEchoDevAttrUnit.
inline const std::string kEchoDevTypeUnit = "unit";
inline const std::string kEchoDevTimingOnce = "1";
// Timings are compared as text, so 02 or a 2 with a space beside it would not match.
inline const std::string kEchoDevTimingEvery = "2";

// Device command parameter keys
inline const std::string kParamChannelNumber = "ChannelNumber";
// The key starts with a digit, which an XML name may not do. It can appear as an attribute value
// or as text, but not as an element or attribute name.
inline const std::string kParamRs485Address = "485Address";
inline const std::string kParamModbusAddress = "ModbusAddress";
inline const std::string kParamManufacture = "Manufacture";
inline const std::string kParamModelName = "ModelName";
inline const std::string kParamModelVersion = "ModelVersion";
// Capitalised as the other parameter keys are; the log column for the class code is classCode.
inline const std::string kParamClassCode = "ClassCode";
inline const std::string kParamMakerCode = "MakerCode";
inline const std::string kParamSerial = "Serial";
inline const std::string kParamEPC = "EPC";
inline const std::string kParamWriteData = "WriteData";

// Device type of a plant-settings address that is a power conditioner
inline const std::string kDeviceTypePcs = "PCS";

// Line-parameter texts of a definition's "lggrdev:DefaultParams"
inline const std::string kDefParityNone = "None";
inline const std::string kDefParityEven = "Even";
inline const std::string kDefParityOdd = "Odd";
inline const std::string kDefStopBitsOneAndHalf = "1.5";
// Stop bits are matched as text: 2 matches, 2.0 does not. The list has no text for a single stop
// bit.
inline const std::string kDefStopBitsTwo = "2";
// The emergency-stop words are in lower case, while the parity words above start with a capital.
inline const std::string kDefEmergencyStopCpu = "cpu";
inline const std::string kDefEmergencyStopContact = "contact";

// Contact input states, as stored and sent
inline const std::string kContactStateOn = "ON";
inline const std::string kContactStateOff = "OFF";

// Measured items steered on: the purchase meter's purchase power, first branch
inline const std::string kItemPurchasePower = "601202";
// Two characters with a leading zero. A branch number formatted as plain 1 does not match, so it
// has to be padded first.
inline const std::string kBranchFirst = "01";

// Status names of a device exchange
inline const std::string kComStatusTimeOut = "TimeOut";
// Spelled TimeOut here, TIMEOUT as a definition keyword and timeout as a settings key. A status
// has to be compared with this spelling.
inline const std::string kComStatusParityError = "ParityError";
inline const std::string kComStatusFramingError = "FramingError";
inline const std::string kComStatusLengthError = "LengthError";
inline const std::string kComStatusCRCError = "CRCError";

} // namespace tarn
