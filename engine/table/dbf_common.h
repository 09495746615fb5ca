// What every unit of the table engine shares: table format versions and the
// table levels that select them, the enumerations and event types that cross
// unit borders, the engine's exception classes with their message texts, and
// small stateless helpers (paths, millisecond time stamps, byte order, unique
// file names, byte search).
//
// The message texts are the system's own and are used exactly as written
// here; callers that want to add context (which file, which record) wrap the
// message, they never reword it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/date_time.h"
#include "platform/exceptions.h"

namespace quire {

// ------------------------------------------------------------------ versions

// The format version of a table file.  The order matters: code compares
// versions with "less than".  Do not reorder.
enum TXBaseVersion {
  xUnknown = 0,  // no version; also the result of an unsupported table level
  xClipper = 1,  // reserved; never produced by opening or by a table level
  xBaseIII = 2,  // dBase III: 32-byte header, no language driver
  xBaseIV = 3,   // dBase IV: produced only by creating a table at level 4
  xBaseV = 4,    // dBase IV/V family with a language driver byte
  xFoxPro = 5,   // FoxPro / Visual FoxPro family
  xBaseVII = 6,  // dBase 7: 68-byte header, 48-byte field descriptors
};

// Table levels accepted by the dataset component: 3, 4, 5, 7 and 25.
bool IsValidTableLevel(int Level);
// The version a table is created with at Level; xUnknown for other levels.
TXBaseVersion TableLevelToVersion(int Level);
// The level reported after opening a file of Version; 0 for xUnknown and
// xClipper.
int VersionToTableLevel(TXBaseVersion Version);

// The comparison asked of an index key search.
enum TSearchKeyType { stEqual = 0, stGreaterEqual = 1, stGreater = 2 };

// How date-time values are exchanged with the dataset framework.
enum TDateTimeHandling { dtDateTime = 0, dtBDETimeStamp = 1 };

// Locale mismatches between a table and an index, and what to do about them.
// They belong to the index layer; they live here because the table file's
// locale-error event carries them.
enum TLocaleError { leNone, leUnknown, leTableIndexMismatch, leNotAvailable };
enum TLocaleSolution { lsNotOpen, lsNoEdit, lsBinary };

// ---------------------------------------------------------------- events
//
// Sender is the object that raises the event (a paged file, an index file or
// the dataset); handlers compare it, they do not own it.

using TDbaseIndexInvalidEvent = std::function<void(void* Sender, bool& Handled, bool& DeleteLink)>;
using TDbaseIndexMissingEvent = std::function<void(bool& DeleteLink)>;
using TDbaseLocaleErrorEvent = std::function<void(TLocaleError& Error, TLocaleSolution& Solution)>;
// Progress of a long operation; a handler that sets Aborted makes the
// operation raise the silent EAbort once the handler returns.
using TPagedFileProgressEvent =
    std::function<void(void* Sender, int Position, int Max, bool& Aborted, const std::string& Msg)>;

// ------------------------------------------------------------ exceptions

// Every engine error without a more specific class.
class EDbaseError : public EDatabaseError {
public:
  using EDatabaseError::EDatabaseError;
};

// Errors found while compiling an index key expression.
class EDbaseErrorInvalidIndex : public EDbaseError {
public:
  using EDbaseError::EDbaseError;
};

// A failed write while appending a record.
class EDbaseWriteError : public EDbaseError {
public:
  using EDbaseError::EDbaseError;
};

// Index file errors kept and raised by the index layer.
class EDbaseIndexError : public EDbaseError {
public:
  using EDbaseError::EDbaseError;
};

// Low-level file errors of the paged file: not found, read, seek, write.
class EPagedFile : public Exception {
public:
  using Exception::Exception;
};

// ---------------------------------------------------------------- messages
//
// Placeholders follow platform/format.h: %s a string, %d a decimal integer,
// %x a hexadecimal integer.  The texts are frozen; "occured" in the read
// error is the system's own spelling.

inline constexpr char STRING_FILE_NOT_FOUND[] = "Open: file not found: \"%s\".";
inline constexpr char STRING_RECORD_LOCKED[] = "Record locked.";
inline constexpr char STRING_READ_ERROR[] = "Error while reading occured.";
inline constexpr char STRING_WRITE_ERROR[] = "Error while writing occurred. (Disk full?)";
inline constexpr char STRING_WRITE_INDEX_ERROR[] =
    "Error while writing occurred; indexes probably corrupted. (Disk full?)";
inline constexpr char STRING_KEY_VIOLATION[] =
    "Key violation. (Key already present in file).\r\nIndex: %s\r\nRecord=%d Key='%s'.";
inline constexpr char STRING_INVALID_DBF_FILE[] = "Invalid DBF file.";
inline constexpr char STRING_INVALID_FIELD_COUNT[] = "Invalid field count: %d (must be between 1 and 4095).";
inline constexpr char STRING_INVALID_FIELD_TYPE[] = "Invalid field type '%s' for field '%s'.";
inline constexpr char STRING_FIELD_TYPE_NOT_SUPPORTED[] =
    "Cannot create field \"%s\", field type %x not supported by DBF.";
inline constexpr char STRING_MEMO_HOLDS_END_MARK[] =
    "Memo value holds the end mark 1A 1A (or 1A 00, or ends in 1A), which ends a value in a dBase III memo file.";
inline constexpr char STRING_INVALID_MDX_FILE[] = "Invalid MDX file.";
inline constexpr char STRING_INDEX_NOT_MAINTAINED[] =
    "Table \"%s\" has index file \"%s\" attached, which cannot be updated (it does not open for "
    "maintenance); the table is read-only while it is attached.";
inline constexpr char STRING_INDEX_BASED_ON_UNKNOWN_FIELD[] = "Unknown field \"%s\".";
inline constexpr char STRING_INDEX_BASED_ON_INVALID_FIELD[] = "Invalid field type for field '%s'.";
inline constexpr char STRING_INDEX_EXPRESSION_TOO_LONG[] = "Index result for \"%s\" too long, >100 characters (%d).";
inline constexpr char STRING_INVALID_INDEX_TYPE[] = "Invalid index type: can only be string or float.";
inline constexpr char STRING_TOO_MANY_INDEXES[] = "Can not create index: too many indexes in file.";
inline constexpr char STRING_INDEX_NOT_EXIST[] = "Index \"%s\" does not exist.";
inline constexpr char STRING_NEED_EXCLUSIVE_ACCESS[] = "Exclusive access is required for this operation.";

// Progress texts (the Msg of TPagedFileProgressEvent; never raised).
inline constexpr char STRING_PROGRESS_PACKINGRECORDS[] = "Packing records";
inline constexpr char STRING_PROGRESS_READINGRECORDS[] = "Reading records";
inline constexpr char STRING_PROGRESS_SORTINGRECORDS[] = "Sorting records";
inline constexpr char STRING_PROGRESS_WRITINGRECORDS[] = "Writing records";
inline constexpr char STRING_PROGRESS_APPENDINGRECORDS[] = "Appending records";

// ----------------------------------------------------------------- helpers

// "Quire 1.0": the text of the dataset component's Version property.
std::string VersionText();

// True for "X:..." (a letter A-Z in either case, then a colon), for paths
// beginning with two backslashes, and for POSIX paths beginning with "/".
bool IsAbsolutePath(const std::string& Path);

// Path itself when absolute; otherwise Path expanded against the current
// directory (empty Base) or against Base.  Expansion removes "." and ".."
// lexically (no symbolic links are followed).  A non-empty result ends with
// a path delimiter; an empty Base with an empty Path gives "".
std::string ResolveDirectory(const std::string& Base, const std::string& Path);
// ResolveDirectory of FileName's directory part, then its name part.
std::string ResolveFileName(const std::string& Base, const std::string& FileName);

// A date-time as total milliseconds since 0001-01-01 counted from day 1
// (days * 86,400,000 + milliseconds of the day), and back.  The way back
// rounds to the nearest millisecond (ties to even); a stamp that is not a
// finite number of a day in years 1..9999 (damaged data) gives 0.
double DateTimeToMsecStamp(TDateTime DateTime);
TDateTime MsecStampToDateTime(double MSecs);

// Reverse the byte order.
uint16_t ToBigEndian16(uint16_t Value);
uint32_t ToBigEndian32(uint32_t Value);
uint64_t ToBigEndian64(uint64_t Value);
// Identity on little-endian hosts, a byte swap on big-endian ones.
uint16_t ToLittleEndian16(uint16_t Value);
uint32_t ToLittleEndian32(uint32_t Value);
uint64_t ToLittleEndian64(uint64_t Value);

// The first free name of the form <name>_<n><ext>: increments Counter until
// no file of that name exists, returns the name and leaves Counter at the
// number used.
std::string NextFreeFileName(const std::string& FileName, int& Counter);

// The first byte equal to Value within the first Length bytes of Buffer, or
// nullptr.
const uint8_t* FindByte(const void* Buffer, uint8_t Value, size_t Length);
uint8_t* FindByte(void* Buffer, uint8_t Value, size_t Length);

// The process's two-digit-year century window and decimal separator.
int CenturyWindow();
char DecimalSeparatorChar();

}  // namespace quire
