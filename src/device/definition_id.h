#pragma once

#include <string>

namespace tarn {

// The decimal ids of a definition file (sequence, operation, query and
// response ids): base 10 whatever the text looks like, leading blanks and a
// sign allowed, reading stops at the first character that is not a digit.
// The tables of a definition are keyed by the "%d" text of the id, so "07"
// and "7" name the same entry. No state.
class DefinitionId
{
public:
    virtual ~DefinitionId() = default;

    // False, *value untouched, when the text has no digit where the number
    // should start or the number does not fit an int.
    static bool Parse(const std::string& text, int* value);
    // The table key of an id.
    static std::string Key(int id);
};

} // namespace tarn
