#pragma once

#include <string>

namespace tarn {

// Whether a stored measurement row can make a cloud record exactly as the
// logger writes it: commonId a text, not empty, without a NUL (a BLOB reads
// back as text, yet no text key finds it); time a text exactly
// "YYYY-MM-DD HH:MM:SS" of a real time (no blank around it, nothing out of
// range: another text is another key, and its first ten characters are not
// its day); fs a whole number in 32 bits; scale a whole number that is one of
// the period codes 1 to 5 (the record's sc is its two digits); the value a
// finite number.
//
// The one judge of it, as an SQL expression that SQLite evaluates on the
// stored row itself, so that the unsent read takes only such rows, marks
// every other unsent row sent by its rowid, and the marking after a send
// marks only a row that still fits, all by the same test.
class SummaryRowForm
{
public:
    static constexpr int kFirstPeriodCode = 1;
    static constexpr int kLastPeriodCode = 5;

    // 1 for a row of the measurement table that fits the record, 0 for any
    // other (never NULL).
    static const std::string& Fits();
};

} // namespace tarn
