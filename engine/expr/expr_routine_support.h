// Small helpers shared by the built-in routines (operators and functions).
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/expr/expr_types.h"

namespace quire {

inline char UpCaseAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char LowCaseAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Raises for a floating-point result that is not a finite number:
// EInvalidOp for NaN, EOverflow for an infinity.
inline double CheckFloatResult(double V) {
  if (std::isnan(V)) throw EInvalidOp(SInvalidOp);
  if (std::isinf(V)) throw EOverflow(SOverflow);
  return V;
}

// Whether a date-time value lies within years 1 to 9999.
bool DateTimeInRange(double Value);

// Writes the date of Value as "YYYYMMDD" into Dest (8 bytes, no NUL);
// returns false, leaving Dest untouched, for a value outside years 1 to 9999.
bool FormatDtos(double Value, char* Dest);

}  // namespace quire
