/*
 * Gives each key form its width, the byte order of its doubles and its ordering. With these,
 * callers that hold only the form and the key bytes can size, store and compare keys.
 */
#include "engine/index/index_keys.h"

#include <cstring>

#include "engine/index/index_key_forms.h"
#include "platform/byte_order.h"

namespace quire {

int KeyFormWidth(TIndexKeyForm Form, char KeyType) {
  switch (Form) {
    case kfText: return 0;
    case kfBcd: return ixkeys::BCD_KEY_SIZE;
    case kfDouble:
    case kfDoubleBE: return 8;
    // Integer keys ("I", "+") take 4 bytes; the other raw types take 8.
    case kfRaw: return (KeyType == 'I' || KeyType == '+') ? 4 : 8;
  }
  return 0;
}

void StoreKeyDouble(TIndexKeyForm Form, double Value, uint8_t* Dest) {
  if (Form == kfDoubleBE) {
    uint64_t bits;
    std::memcpy(&bits, &Value, sizeof bits);
    StoreBE64(Dest, bits);
  } else {
    StoreLEDouble(Dest, Value);
  }
}

double LoadKeyDouble(TIndexKeyForm Form, const uint8_t* Src) {
  if (Form == kfDoubleBE) {
    const uint64_t bits = LoadBE64(Src);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  return LoadLEDouble(Src);
}

int CompareIndexKeys(TIndexKeyForm Form, PCollationTable Collation, const uint8_t* Key1,
                     const uint8_t* Key2, int Len) {
  switch (Form) {
    case kfText: {
      // Without a collation, the binary table is used.
      const int c = CollatedCompare(Collation ? Collation : BinaryCollation(), Key1, Len, Len, Key2);
      return c - 2;
    }
    case kfBcd: return ixkeys::CompareBcdKeys(Key1, Key2);
    case kfDouble: return ixkeys::CompareDoubleKeys(Key1, Key2);
    case kfDoubleBE: {
      // Big-endian keys are rewritten little-endian, so the NaN and ordering rules of
      // CompareDoubleKeys cover both double forms.
      uint8_t a[8], b[8];
      StoreLEDouble(a, LoadKeyDouble(kfDoubleBE, Key1));
      StoreLEDouble(b, LoadKeyDouble(kfDoubleBE, Key2));
      return ixkeys::CompareDoubleKeys(a, b);
    }
    case kfRaw: {
      // memcmp compares unsigned bytes; its result is clamped to -1, 0, 1.
      const int c = std::memcmp(Key1, Key2, static_cast<size_t>(Len));
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
  }
  return 0;
}

}  // namespace quire
