/*
 * Encodes and decodes an object's self-declared properties as tagged little-endian records on a
 * stream the filer does not own. Both directions run the object's DefineProperties with the filer
 * as its argument. The writer emits a name and a value for each declaration that has data. The
 * reader keeps the name it has just read in FPropName, lets only the matching declaration consume
 * the value, and skips the value otherwise. Every read goes through ReadExact, which checks the
 * remaining byte count first, so truncated input raises EReadError rather than a generic stream
 * error.
 */
#include "platform/property_filer.h"

#include "platform/byte_order.h"
#include "platform/persistent.h"

namespace quire {

namespace {

// All decoding failures end here, so a damaged stream always raises the same EReadError text.
[[noreturn]] void InvalidValue() { throw EReadError("Invalid property value"); }

}  // namespace

// ---------------------------------------------------------------------------
// TWriter

void TWriter::WriteProperties(TPersistent& Obj) { Obj.DefineProperties(*this); }

void TWriter::WriteName(std::string_view Name) {
  // The length travels in one byte, hence the 255 limit; an empty name is refused because
  // ReadProperty rejects a zero length byte.
  if (Name.empty() || Name.size() > 255) throw EStreamError("Invalid property name");
  uint8_t len = static_cast<uint8_t>(Name.size());
  FStream->WriteBuffer(&len, 1);
  FStream->WriteBuffer(Name.data(), static_cast<int64_t>(Name.size()));
}

void TWriter::DefineProperty(std::string_view Name, const std::function<void(TReader&)>&,
                             const std::function<void(TWriter&)>& WriteData, bool HasData) {
  // Without data or a writer procedure nothing is emitted, not even the name, so the property is
  // absent from the stream.
  if (!HasData || !WriteData) return;
  WriteName(Name);
  WriteData(*this);
}

void TWriter::DefineBinaryProperty(std::string_view Name, const std::function<void(TStream&)>&,
                                   const std::function<void(TStream&)>& WriteData, bool HasData) {
  if (!HasData || !WriteData) return;
  // The value is buffered first because its length must precede it in the header.
  TMemoryStream data;
  WriteData(data);
  // Checked before WriteName so an oversized value leaves no partial record behind.
  if (data.Size() > UINT32_MAX) throw EStreamError("Stream write error");
  WriteName(Name);
  uint8_t head[5];
  head[0] = vaBinary;
  StoreLE32(head + 1, static_cast<uint32_t>(data.Size()));
  FStream->WriteBuffer(head, 5);
  FStream->WriteBuffer(data.Memory(), data.Size());
}

void TWriter::WriteInteger(int64_t Value) {
  uint8_t b[9];
  b[0] = vaInt64;
  // The signed value is stored as its two's complement bit pattern, so -1 becomes tag 0x01
  // followed by eight 0xFF bytes.
  StoreLE64(b + 1, static_cast<uint64_t>(Value));
  FStream->WriteBuffer(b, 9);
}

void TWriter::WriteString(std::string_view Value) {
  if (Value.size() > UINT32_MAX) throw EStreamError("Stream write error");
  uint8_t b[5];
  b[0] = vaString;
  StoreLE32(b + 1, static_cast<uint32_t>(Value.size()));
  FStream->WriteBuffer(b, 5);
  FStream->WriteBuffer(Value.data(), static_cast<int64_t>(Value.size()));
}

void TWriter::WriteFloat(double Value) {
  uint8_t b[9];
  b[0] = vaDouble;
  StoreLEDouble(b + 1, Value);
  FStream->WriteBuffer(b, 9);
}

void TWriter::WriteBoolean(bool Value) {
  uint8_t b = Value ? vaTrue : vaFalse;
  FStream->WriteBuffer(&b, 1);
}

// ---------------------------------------------------------------------------
// TReader

void TReader::ReadExact(void* Buffer, int64_t Count) {
  // Checking before ReadBuffer turns a short stream into EReadError instead of a stream read
  // error.
  if (Count > FStream->Size() - FStream->Position()) InvalidValue();
  FStream->ReadBuffer(Buffer, Count);
}

TValueType TReader::ReadValueType() {
  uint8_t t;
  ReadExact(&t, 1);
  // The tags are contiguous, so one range test rejects every unknown byte.
  if (t < vaInt64 || t > vaTrue) InvalidValue();
  return static_cast<TValueType>(t);
}

uint32_t TReader::ReadLength() {
  uint8_t b[4];
  ReadExact(b, 4);
  uint32_t len = LoadLE32(b);
  // The length is checked against the bytes left before any allocation, so a damaged length cannot
  // make ReadString or DefineBinaryProperty reserve memory the stream does not hold.
  if (len > FStream->Size() - FStream->Position()) InvalidValue();
  return len;
}

void TReader::SkipValue() {
  switch (ReadValueType()) {
    case vaInt64:
    case vaDouble: {
      uint8_t b[8];
      ReadExact(b, 8);
      break;
    }
    case vaString:
    case vaBinary: {
      uint32_t len = ReadLength();
      FStream->Seek(len, soCurrent);
      break;
    }
    // vaFalse and vaTrue carry no payload; the tag alone has been consumed.
    default:
      break;
  }
}

void TReader::ReadProperty(TPersistent& Instance) {
  uint8_t len;
  ReadExact(&len, 1);
  if (len == 0) InvalidValue();
  FPropName.resize(len);
  ReadExact(FPropName.data(), len);
  FPropRead = false;
  // DefineProperties calls back DefineProperty or DefineBinaryProperty for each declaration, and
  // only the first whose name matches FPropName reads the value.
  Instance.DefineProperties(*this);
  // An undeclared property is skipped so the stream ends up on the next name.
  if (!FPropRead) SkipValue();
  // Clearing makes any DefineProperty call outside ReadProperty match nothing.
  FPropName.clear();
}

void TReader::DefineProperty(std::string_view Name, const std::function<void(TReader&)>& ReadData,
                             const std::function<void(TWriter&)>&, bool) {
  if (FPropRead || FPropName.empty() || !SameNameIgnoringCase(Name, FPropName) || !ReadData) return;
  // Set before ReadData so a later declaration with the same name does not read again and
  // ReadProperty does not skip a value already consumed.
  FPropRead = true;
  ReadData(*this);
}

void TReader::DefineBinaryProperty(std::string_view Name, const std::function<void(TStream&)>& ReadData,
                                   const std::function<void(TStream&)>&, bool) {
  if (FPropRead || FPropName.empty() || !SameNameIgnoringCase(Name, FPropName) || !ReadData) return;
  FPropRead = true;
  if (ReadValueType() != vaBinary) InvalidValue();
  uint32_t len = ReadLength();
  // The value is copied into a stream of exactly len bytes at position 0, so ReadData cannot run
  // into the next property.
  TMemoryStream data;
  data.SetSize(len);
  ReadExact(data.Memory(), len);
  data.SetPosition(0);
  ReadData(data);
}

int64_t TReader::ReadInteger() {
  if (ReadValueType() != vaInt64) InvalidValue();
  uint8_t b[8];
  ReadExact(b, 8);
  return static_cast<int64_t>(LoadLE64(b));
}

std::string TReader::ReadString() {
  if (ReadValueType() != vaString) InvalidValue();
  uint32_t len = ReadLength();
  std::string s(len, '\0');
  ReadExact(s.data(), len);
  return s;
}

double TReader::ReadFloat() {
  if (ReadValueType() != vaDouble) InvalidValue();
  uint8_t b[8];
  ReadExact(b, 8);
  return LoadLEDouble(b);
}

bool TReader::ReadBoolean() {
  TValueType t = ReadValueType();
  if (t != vaTrue && t != vaFalse) InvalidValue();
  return t == vaTrue;
}

}  // namespace quire
