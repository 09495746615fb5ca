// The table header: its layout, version detection and the field
// descriptor scan.
//
// All integers are little-endian.  Fixed part (every version):
//
//   offset  size  meaning
//   0       1     version byte (see DetectDbfVersion); bit 7: memo fields
//   1       3     date of the last update: year - 1900 (mod 256), month, day
//   4       4     record count, unsigned (kept equal to the count the file
//                 size gives)
//   8       2     header size: file offset of record 1
//   10      2     record size, deletion flag included
//   12      16    not interpreted
//   28      1     production index flag (non-zero: <table>.mdx belongs to it)
//   29      1     language driver id (0 none; unused by dBase 7)
//   30      2     not interpreted
//
// dBase 7 extends the fixed part to 68 bytes:
//
//   32      32    language driver name, zero-terminated and padded
//   64      4     not interpreted
//
// Field descriptors follow at offset 32 (dBase 7: 68), 32 bytes each
// (dBase 7: 48):
//
//   32-byte descriptor                    48-byte descriptor (dBase 7)
//   0   11  name, zero padded             0   32  name, zero padded
//   11  1   native type letter            32  1   native type letter
//   12  4   FoxPro: offset in record      33  1   length
//   16  1   length (FoxPro C: low byte)   34  1   decimal count
//   17  1   decimals (FoxPro C: high      35  7   not interpreted
//           byte of the length)           42  4   next autoincrement value
//   18  1   FoxPro flags: 0x02 nullable   46  2   not interpreted
//   19  13  not interpreted
//
// Then the terminator 0x0D; FoxPro follows it with 263 reserved bytes,
// dBase 7 may follow it with a field properties area:
//
//   at P (just after the last byte the scan read), 16 bytes:
//   P+0     2     number of property entries
//   P+2     2     offset of the entry array, relative to P
//   entry (15 bytes each):
//   2       2     field number, 1-based (0 or beyond the fields: ignored)
//   4       1     kind: 1 required, 2 minimum, 3 maximum, 4 default
//   11      2     offset of the data, relative to P
//   13      2     length of the data (in record encoding; cut to the field)
//
// The records begin at the header size.  Header sizes are 16-bit, so no
// file can hold more than 2046 descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/table/dbf_common.h"
#include "engine/table/dbf_field_defs.h"

namespace quire {

inline constexpr int kDbfFixedHeaderSize = 32;
inline constexpr int kDbf7FixedHeaderSize = 68;
inline constexpr int kDbfDescriptorSize = 32;
inline constexpr int kDbf7DescriptorSize = 48;
inline constexpr uint8_t kDbfHeaderTerminator = 0x0D;
inline constexpr uint8_t kDbfEndOfFile = 0x1A;
inline constexpr int kDbfMaxFieldCount = 4095;

// Header offsets.
inline constexpr int kDbfVersionOffset = 0;
inline constexpr int kDbfDateOffset = 1;
inline constexpr int kDbfRecordCountOffset = 4;
inline constexpr int kDbfHeaderSizeOffset = 8;
inline constexpr int kDbfRecordSizeOffset = 10;
inline constexpr int kDbfMdxFlagOffset = 28;
inline constexpr int kDbfLanguageIdOffset = 29;
inline constexpr int kDbf7LanguageNameOffset = 32;
inline constexpr int kDbf7LanguageNameSize = 32;
// Offset of the autoincrement value in a 48-byte descriptor.
inline constexpr int kDbf7AutoIncOffset = 42;

// The version of a table from its first byte and its language driver byte;
// xUnknown when the byte is not a table's.
//   b & 7 == 3: xBaseIII without, xBaseV with a language driver byte
//   b & 7 == 4: xBaseVII;  b & 7 == 2 or 5, or b & 0xFE == 0x30: xFoxPro
TXBaseVersion DetectDbfVersion(uint8_t VersionByte, uint8_t LanguageByte);

// Size of the fixed part and of one descriptor for a version.
inline int DbfFixedHeaderSize(TXBaseVersion Version) {
  return Version == xBaseVII ? kDbf7FixedHeaderSize : kDbfFixedHeaderSize;
}
inline int DbfDescriptorSize(TXBaseVersion Version) {
  return Version == xBaseVII ? kDbf7DescriptorSize : kDbfDescriptorSize;
}

// The code page a dBase 7 language driver name announces, in either case:
// "DBWIN..." 1252, "DBHEBREW" 1255, "DBnnn.." the digits after "DB" (up to
// five: "DB437US0" 437, "DB1250CZ0" 1250, "DB10007RU0" 10007), "FOX..WIN"
// 1252, "FOX..nnn" nnn; 0 otherwise.
int DbfCodePageFromLanguageName(std::string_view Name);

// The language driver name of a dBase 7 header (up to the first zero byte).
std::string DbfLanguageName(const uint8_t* Header, size_t HeaderSize);

// What the descriptor scan found besides the definitions.
struct TDbaseDescriptorScan {
  int LockField = -1;       // index of "_DBASELOCK", or -1
  int NullField = -1;       // index of "_NULLFLAGS", or -1
  bool AutoIncPresent = false;
  int LockUserLen = 0;      // bytes of the user name stamped into the lock field
};

// Reads the field descriptors of a table into Defs (cleared first; its
// version is set to Version).  Data holds the first Available bytes of the
// file (at least up to the header size where the file has them); nothing
// outside them is read.  UserNameLen caps the lock field's user name length.
//
// Raises EDbaseError:
//   "Invalid field count: %d (must be between 1 and 4095)." when the header
//     size leaves no room for a descriptor (count 0) or yields more than
//     4095;
//   "Invalid DBF file." for a descriptor cut short by the end of the file,
//     an empty name, an unknown type, a field that does not lie inside the
//     record (by its length on disk or its normalised size), a lock field
//     under 8 bytes, or a null bit beyond the null flags field.
void ReadFieldDescriptors(const uint8_t* Data, size_t Available, TXBaseVersion Version,
                          int HeaderSize, int RecordSize, int UserNameLen,
                          TDbaseFieldDefs& Defs, TDbaseDescriptorScan& Scan);

}  // namespace quire
