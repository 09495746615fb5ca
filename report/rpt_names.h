// Name comparison of the report model: object, dataset, field and element
// names are compared ignoring ASCII case (other bytes must be equal).
#pragma once

#include <string_view>

namespace quire {

inline bool RptSameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

}  // namespace quire
