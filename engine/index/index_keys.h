// Index keys: stored forms and their comparison.
//
//   key type                     form          bytes  compared as
//   ---------------------------  ------------  -----  -----------------------
//   "C"                          kfText        1..100 collation weights, NUL = space
//   "N" "F" in a multi-tag file  kfBcd         12     decimal form (index_key_forms.h)
//   "N" "F" "D" single-index,    kfDouble      8      little-endian double
//   "D" in a multi-tag file
//   "N" "D" of one single-index  kfDoubleBE    8      big-endian double
//   writer (key form 0x0100)
//   "I" "+" "@" "O"              kfRaw         4 / 8  unsigned bytes (the field's
//                                                     stored bytes sort so)
//
// Dates are Julian day numbers (day count from 1899-12-30 + 2415019); a null
// date is 1.0e100.
#pragma once

#include <cstdint>

#include "engine/index/collation.h"

namespace quire {

enum TIndexKeyForm { kfText, kfBcd, kfDouble, kfDoubleBE, kfRaw };

// The width a form needs (0 for text: any length).
int KeyFormWidth(TIndexKeyForm Form, char KeyType);

// Ascending comparison of two stored keys of Len bytes: -1, 0, 1.
int CompareIndexKeys(TIndexKeyForm Form, PCollationTable Collation, const uint8_t* Key1,
                     const uint8_t* Key2, int Len);

// A double in the stored byte order of Form (kfDouble or kfDoubleBE).
void StoreKeyDouble(TIndexKeyForm Form, double Value, uint8_t* Dest);
double LoadKeyDouble(TIndexKeyForm Form, const uint8_t* Src);

}  // namespace quire
