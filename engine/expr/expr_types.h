// The expression engine's vocabulary: value types, the evaluation node, the
// growable buffers nodes write into, and the engine's evaluation errors.
//
// A compiled expression is a flat chain of TExpressionRec nodes (built by
// TCustomExpressionParser, engine/expr_parser.h).  Each node runs one routine
// (TExprFunc) that reads its arguments from buffers filled by the nodes
// before it and writes its result into its destination: an argument buffer
// of its parent, or the parser's result buffer for the root.
//
// Value layout inside a buffer (host byte order; these are in-memory values,
// never written to a file as such):
//   etInteger   4 bytes, signed
//   etLargeInt  8 bytes, signed
//   etFloat     8 bytes, IEEE double
//   etDateTime  8 bytes, IEEE double: days since 1899-12-30, time as fraction
//   etBoolean   1 byte, 0 or 1
//   etString    the bytes, then a NUL byte
// Every buffer is zero-filled when it grows or is rewound and every string
// write is followed by a NUL byte, so a string argument always ends inside
// its buffer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"

namespace quire {

enum TExpressionType {
  etInteger,
  etString,
  etBoolean,
  etLargeInt,
  etFloat,
  etDateTime,
  etLeftBracket,
  etRightBracket,
  etComma,
  etUnknown
};

// The type named by one of a function's argument type letters: "I" integer,
// "S" string, "B" boolean, "L" large integer, "F" float, "D" date-time; any
// other letter is etUnknown.
TExpressionType ExprCharToExprType(char C);

// The most arguments a function or operator can take.
constexpr int MaxArg = 6;

// Raised when a word cannot be made (more than six argument type
// letters).  Parse errors use the parser's own exception class.
class EParserException : public Exception {
public:
  using Exception::Exception;
};

// Evaluation errors of the built-in routines.
class EMathError : public Exception {
public:
  using Exception::Exception;
};
// Integer division by zero: "Division by zero".
class EDivByZero : public EMathError {
public:
  using EMathError::EMathError;
};
// Floating-point division of a non-zero value by zero: "Floating point
// division by zero".
class EZeroDivide : public EMathError {
public:
  using EMathError::EMathError;
};
// A floating-point result that is not a number (0 / 0): "Invalid floating
// point operation".
class EInvalidOp : public EMathError {
public:
  using EMathError::EMathError;
};
// A floating-point result beyond the range of a double: "Floating point
// overflow".
class EOverflow : public EMathError {
public:
  using EMathError::EMathError;
};
// An argument outside the range a function accepts: "Invalid argument".
class EInvalidArgument : public EMathError {
public:
  using EMathError::EMathError;
};

inline constexpr const char* SDivByZero = "Division by zero";
inline constexpr const char* SZeroDivide = "Floating point division by zero";
inline constexpr const char* SInvalidOp = "Invalid floating point operation";
inline constexpr const char* SOverflow = "Floating point overflow";
inline constexpr const char* SInvalidArgument = "Invalid argument";

// Shared by every node of one parser.
struct TExpressionContext {
  // The expression is evaluated on a blank record to measure an index key;
  // some routines then return fixed-width placeholders.
  bool ValidatingIndex = false;
  // The table's language driver id (0 without a table).
  int32_t DbfLangId = 0;
  // Numbers as dBase programs treat them in index keys: STR of an integer
  // defaults to width 10 like any number (keys written by those programs
  // hold STR(field) ten characters wide).
  bool DbaseNumbers = false;
};

// What a variable bound to a table field knows of that field.
struct TVariableFieldInfo {
  const void* DbfFieldDef = nullptr;  // the field definition, not owned
  char NativeFieldType = 0;           // the field's dBase type letter
  int32_t Size = 0;
  int32_t Precision = 0;
};

// A growable, zero-filled byte buffer with a write position.  Data.size()
// is the buffer's size; Pos may lie beyond it between compiling and the
// first evaluation (see TCustomExpressionParser's linking), never while a
// routine writes.
struct TExprBuffer {
  TExprBuffer() : Data(32, 0) {}
  std::vector<uint8_t> Data;
  size_t Pos = 0;
};

// A writer over a buffer owned elsewhere (a parent's argument buffer or the
// parser's result buffer).  Growing goes through the buffer object, so every
// holder of it sees the new memory.
class TDynamicType {
public:
  // Dest must outlive the writer.
  explicit TDynamicType(TExprBuffer* Dest) : FDest(Dest) {}

  uint8_t* Memory() const { return FDest->Data.data(); }
  uint8_t* MemoryPos() const { return FDest->Data.data() + FDest->Pos; }
  size_t Position() const { return FDest->Pos; }
  size_t Size() const { return FDest->Data.size(); }

  // Write position to the start; the whole buffer filled with zero bytes.
  void Rewind();
  // Grows the buffer (not exactly) when the bytes written plus ASize exceed
  // its size.
  void AssureSpace(size_t ASize);
  // Without Exact the size becomes NewSize rounded down to a multiple of 32,
  // plus 32.  Old contents are kept as far as they fit, new bytes are zero;
  // the write position keeps its offset.
  void Resize(size_t NewSize, bool Exact);
  // Appends Length bytes at the write position and a NUL byte after them
  // (not counted).
  void Append(const void* Source, size_t Length);
  void Append(std::string_view Text) { Append(Text.data(), Text.size()); }
  // Appends the decimal text of a 32-bit value and a NUL byte.
  void AppendInteger(int32_t Source);

private:
  TExprBuffer* FDest;
};

class TExprWord;
struct TExpressionRec;

// The routine of one node: reads the node's arguments, writes its result.
using TExprFunc = void (*)(TExpressionRec* Rec);

// One node of a compiled expression: a tree node while compiling, a link of
// the evaluation chain afterwards.  A node owns its argument nodes, its
// argument buffers and its destination writer.
struct TExpressionRec {
  TExprFunc Oper = nullptr;           // nil: the node passes its destination on
  TExpressionRec* Next = nullptr;     // next node in evaluation order
  std::unique_ptr<TDynamicType> Res;  // writer over the destination
  TExprWord* ExprWord = nullptr;      // the word applied, owned by a word list
  void* AuxData = nullptr;            // free for routines; unused by built-ins
  bool ResetDest = false;             // first writer of its destination
  bool WantsFunction = false;         // written with an argument list
  // For a variable or constant node: the value, and for a string variable its
  // fixed length (nil or -1: NUL-terminated).
  const void* ValuePtr = nullptr;
  const int32_t* FixedLenPtr = nullptr;
  // Argument buffers, filled by the argument nodes (nil for absent slots).
  std::array<std::unique_ptr<TExprBuffer>, MaxArg> Args;
  std::array<TExpressionType, MaxArg> ArgsType{etUnknown, etUnknown, etUnknown,
                                               etUnknown, etUnknown, etUnknown};
  // The argument nodes; the list ends at the first nil.
  std::array<std::unique_ptr<TExpressionRec>, MaxArg> ArgList;
  bool IsNull = false;                // own null flag, cleared per evaluation
  const bool* IsNullPtr = nullptr;    // where the node's null state is read
  TExpressionContext* ExpressionContext = nullptr;
  bool Resolved = false;              // compile-time: argument types checked
  std::string WrittenName;            // compile-time: the name as written, when
                                      // it was a short name
  int32_t TextPos = -1;               // compile-time: where its word starts in
                                      // the text (0-based), -1 when not known

  // Number of argument nodes (up to the first nil).
  int ArgCount() const;

  // Argument access for routines.  The slot must have been supplied (the
  // parser guarantees it for every slot that the word's argument type letters
  // cover up to the argument count).
  const uint8_t* Arg(int I) const { return Args[I]->Data.data(); }
  int32_t ArgInteger(int I) const {
    int32_t v;
    std::memcpy(&v, Arg(I), sizeof v);
    return v;
  }
  int64_t ArgLargeInt(int I) const {
    int64_t v;
    std::memcpy(&v, Arg(I), sizeof v);
    return v;
  }
  double ArgFloat(int I) const {
    double v;
    std::memcpy(&v, Arg(I), sizeof v);
    return v;
  }
  bool ArgBoolean(int I) const { return Arg(I)[0] != 0; }
  // The text of a string argument, up to its NUL byte (never beyond the
  // buffer).
  std::string_view ArgString(int I) const;
  // Whether argument I's node is null.
  bool ArgIsNull(int I) const {
    return ArgList[I] && ArgList[I]->IsNullPtr && *ArgList[I]->IsNullPtr;
  }

  // Fixed-size results go to the start of the destination.
  void SetInteger(int32_t V) { std::memcpy(Res->Memory(), &V, sizeof V); }
  void SetLargeInt(int64_t V) { std::memcpy(Res->Memory(), &V, sizeof V); }
  void SetFloat(double V) { std::memcpy(Res->Memory(), &V, sizeof V); }
  void SetBoolean(bool V) { Res->Memory()[0] = V ? 1 : 0; }
};

}  // namespace quire
