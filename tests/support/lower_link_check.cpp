// Links against the lowest libraries alone: a check code and a time stamp must
// not pull in the settings or the application.
#include "common/check_sum.h"
#include "common/time_stamp.h"

#include <cstdio>

int main()
{
    const unsigned char text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    auto crc = tarn::CheckSum::Crc16(text, sizeof(text));
    auto stamp = tarn::TimeStamp::ParseCompactString("20240131120000");
    if (!crc || crc->ToHexString().size() != 4 || !stamp || stamp->Format(tarn::TimeStamp::kDateTimeFormat) != "2024-01-31 12:00:00") {
        std::fprintf(stderr, "lower libraries gave wrong results\n");
        return 1;
    }
    return 0;
}
