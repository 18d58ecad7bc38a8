#pragma once
// How the HR screen reads the values of rows and form fields.
#include "platform/json_values.h"

#include <QString>
#include <optional>

namespace hr_values {

// A decimal whole number with an optional sign (blanks around it allowed) that fits in 64 bits.
std::optional<qint64> parseWhole(const QString& text);
// A finite decimal number ("12", "-3.5", ".5", "1e3"; blanks around it allowed). Grouped
// digits ("1,500"), words ("abc") and texts meaning infinity or not-a-number are not numbers.
std::optional<double> parseAmount(const QString& text);

// A row's id: the value's text form parsed as a whole number; 0 when it is not one (so 12.5,
// 7.0 and "abc" give 0).
qint64 toId(const Json& value);
// 0 for none; an integer unchanged; any other value by its text form as a whole number, 0 when
// it is not one (the real 3.0 gives 0).
qint64 toInt(const Json& value);
// 0 for none; a number as a real; any other value by its text form as a number, 0 when it is
// not one; never infinite or not-a-number.
double toDouble(const Json& value);

// A stored whole-number value as a change sends it back: an integer, or a text of one, as that
// integer; none as 0; anything else (a decimal such as 2.5 or "5.0") exactly as stored, so a
// status change never rewrites a count it cannot read.
Json storedWhole(const Json& value);

// The nearest whole number, a half going away from zero, as digits without grouping ("-0" is "0").
QString roundedText(double value);

} // namespace hr_values
