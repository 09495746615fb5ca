#include "engine/expr/expr_routine_support.h"

#include "platform/date_time.h"

namespace quire {

bool DateTimeInRange(double Value) {
  // 0001-01-01 is day -693593 and 9999-12-31 day 2958465 of the date-time
  // scale; the bounds are checked before anything converts to an integer.
  return Value > -693594.0 && Value < 2958466.0;
}

bool FormatDtos(double Value, char* Dest) {
  if (!DateTimeInRange(Value)) return false;
  int y, m, d;
  DecodeDate(Value, y, m, d);
  if (y <= 0) return false;
  const int parts[3] = {y, m, d};
  const int widths[3] = {4, 2, 2};
  char* p = Dest;
  for (int k = 0; k < 3; ++k) {
    int v = parts[k];
    for (int i = widths[k] - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    p += widths[k];
  }
  return true;
}

}  // namespace quire
