#pragma once

#include <string>

namespace tarn {

// The line parameters a definition suggests ("lggrdev:DefaultParams"), as
// the texts of the file; empty until their element is met. The channel set-up
// converts them.
struct DefaultParams
{
    std::string baudRate;
    std::string dataBits;
    std::string stopBits;
    std::string parity;
    std::string delimiterType;
    std::string byteAfterDelimiter;
    std::string comTimeOutErrCode;
    std::string grain;
    std::string comInterval;
    std::string emergencyStopMode;
};

} // namespace tarn
