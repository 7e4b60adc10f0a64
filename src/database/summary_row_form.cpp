#include "database/summary_row_form.h"

#include "common/constants.h"

namespace tarn {

const std::string& SummaryRowForm::Fits()
{
    // datetime(time, '+0 seconds') gives the canonical text of the time the
    // text names (a modifier makes SQLite carry an hour 24 or a 30 February
    // over), or NULL when it names none: only a canonical text is itself.
    // Each term is 0 or 1 once the type before it holds; IS 1 keeps a NULL
    // out of the result.
    static const std::string kFits =
        "((typeof(" + kColMeasurementCommonId + ") = 'text' AND " + kColMeasurementCommonId + " <> '' AND instr(" +
        kColMeasurementCommonId + ", char(0)) = 0 AND typeof(" + kColMeasurementTime + ") = 'text' AND instr(" +
        kColMeasurementTime + ", char(0)) = 0 AND datetime(" + kColMeasurementTime + ", '+0 seconds') IS " +
        kColMeasurementTime + " AND typeof(" + kColMeasurementFs + ") = 'integer' AND " + kColMeasurementFs +
        " BETWEEN -2147483648 AND 2147483647 AND typeof(" + kColMeasurementScale + ") = 'integer' AND " +
        kColMeasurementScale + " BETWEEN " + std::to_string(kFirstPeriodCode) + " AND " +
        std::to_string(kLastPeriodCode) + " AND typeof(" + kColMeasurementValue + ") IN ('real', 'integer') AND " +
        kColMeasurementValue + " > -9e999 AND " + kColMeasurementValue + " < 9e999) IS 1)";
    return kFits;
}

} // namespace tarn
