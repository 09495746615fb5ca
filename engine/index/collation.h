// Collations of character index keys.
//
// A collation is a table of 256 weights, one per byte value; two keys compare
// by the weights of their bytes.  Each language driver id (0..255) has one
// registered collation; every id starts with the binary collation, under
// which the bytes themselves are compared.  The 48 collations of the
// language drivers (engine/index/collation_tables.cpp) are in the registry
// from its first use on; AddCollation may replace any of them.
//
// Kinds of table: binary (the distinguished BinaryCollation() reference),
// identity (weight = byte value), order (a permutation: every byte value its
// own weight), folding (several byte values share a weight, so comparison is
// blind to the differences among them).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quire {

using TCollationTable = std::array<uint8_t, 256>;
using PCollationTable = const TCollationTable*;

// The distinguished binary collation: bytes compare as themselves.
PCollationTable BinaryCollation();

// Registers Table under Id with a name of at most 8 characters; false for an
// id outside 0..255.  The table must outlive the process-wide registry.
bool AddCollation(int Id, PCollationTable Table, const std::string& Name);

// The collation registered for Id (binary when none was); nullptr for an id
// outside 0..255.
PCollationTable CollationFor(int Id);

// Name registered with Id ("" for none or an id outside 0..255).
std::string CollationName(int Id);

// Id registered under Name (exact, case-sensitive, as the drivers spell their
// names: "DB437DE0", "db852hdc"), or -1.
int CollationIdOf(const std::string& Name);

// Compares Key1[0..Len1) with Key2[0..Len2): NUL bytes count as spaces, then
// each byte is replaced by its weight (unless Table is binary); the first
// unequal pair decides, else the shorter key is smaller.  Returns 1, 2 or 3
// for less, equal, greater.  A null Table compares bytes as binary does.
int CollatedCompare(PCollationTable Table, const uint8_t* Key1, int Len1, int Len2,
                    const uint8_t* Key2);

}  // namespace quire
