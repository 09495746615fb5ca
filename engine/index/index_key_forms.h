// The numeric and date key forms as the index reader names them: the index
// room's key-form unit (engine/index/key_forms.h), which holds the byte
// table of the 12-byte decimal form.  Byte 1 of that form (the digit count
// as other programs write it) is never relied on when reading.
#pragma once

#include "engine/index/key_forms.h"

namespace quire::ixkeys {

using quire::BCD_KEY_SIZE;
using quire::CompareBcdKeys;
using quire::CompareDoubleKeys;
using quire::DateToIndexKey;
using quire::DecodeBcdKey;
using quire::EncodeBcdKey;

}  // namespace quire::ixkeys
