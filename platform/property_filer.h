// The binary property filer: an object's own (non-published) properties as
// a byte stream.
//
// An object declares such properties in DefineProperties(TFiler&), naming
// each and giving a reader, a writer and whether it has data to write:
//
//   void TRptPicture::DefineProperties(TFiler& Filer) {
//     Filer.DefineBinaryProperty("Picture",
//         [this](TStream& S) { LoadPicture(S); },
//         [this](TStream& S) { SavePicture(S); }, HasPicture());
//   }
//
// TWriter runs DefineProperties and records every property that has data;
// TReader.ReadProperty reads one property back and hands its value to the
// reader procedure declared under that name.
//
// Stream format: a sequence of properties, each
//   offset  size  field   meaning
//   0       1     len     length N of the name, 1..255
//   1       N     name    the property name (ASCII)
//   1+N     1     tag     value tag (below)
//   2+N     ...   value   by tag
// Value tags (frozen):
//   0x01 vaInt64   8 bytes, little-endian two's complement
//   0x02 vaString  4 bytes little-endian length L, then L bytes of UTF-8
//   0x03 vaBinary  4 bytes little-endian length L, then L bytes
//   0x04 vaDouble  8 bytes, little-endian IEEE double
//   0x05 vaFalse   no bytes
//   0x06 vaTrue    no bytes
// Every length is checked against the bytes left in the stream before use;
// a damaged stream raises EReadError.  A property that the object does not
// declare is skipped.  There are no component references in this format, so
// the reference operations only mark their bracket.
//
// The filer does not own its stream.  Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/streams.h"

namespace quire {

class TPersistent;
class TComponent;
class TReader;
class TWriter;

class EReadError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

enum TValueType : uint8_t {
  vaInt64 = 0x01,
  vaString = 0x02,
  vaBinary = 0x03,
  vaDouble = 0x04,
  vaFalse = 0x05,
  vaTrue = 0x06,
};

class TFiler {
public:
  explicit TFiler(TStream& Stream) : FStream(&Stream) {}
  virtual ~TFiler() = default;
  TFiler(const TFiler&) = delete;
  TFiler& operator=(const TFiler&) = delete;

  // A property read and written with the filer's typed operations.
  virtual void DefineProperty(std::string_view Name, const std::function<void(TReader&)>& ReadData,
                              const std::function<void(TWriter&)>& WriteData, bool HasData) = 0;
  // A property read and written as a block of bytes.
  virtual void DefineBinaryProperty(std::string_view Name, const std::function<void(TStream&)>& ReadData,
                                    const std::function<void(TStream&)>& WriteData, bool HasData) = 0;

  // The component names are resolved against.
  TComponent* Root() const { return FRoot; }
  void SetRoot(TComponent* Value) { FRoot = Value; }
  // The object whose values are compared with when writing (may be null).
  TPersistent* Ancestor() const { return FAncestor; }
  void SetAncestor(TPersistent* Value) { FAncestor = Value; }

protected:
  TStream* FStream;

private:
  TComponent* FRoot = nullptr;
  TPersistent* FAncestor = nullptr;
};

class TWriter : public TFiler {
public:
  explicit TWriter(TStream& Stream) : TFiler(Stream) {}

  // Writes every property Obj declares that has data.
  void WriteProperties(TPersistent& Obj);

  void DefineProperty(std::string_view Name, const std::function<void(TReader&)>& ReadData,
                      const std::function<void(TWriter&)>& WriteData, bool HasData) override;
  void DefineBinaryProperty(std::string_view Name, const std::function<void(TStream&)>& ReadData,
                            const std::function<void(TStream&)>& WriteData, bool HasData) override;

  // Values, for the writer procedures of DefineProperty.
  void WriteInteger(int64_t Value);
  void WriteString(std::string_view Value);
  void WriteFloat(double Value);
  void WriteBoolean(bool Value);

private:
  void WriteName(std::string_view Name);
};

class TReader : public TFiler {
public:
  explicit TReader(TStream& Stream) : TFiler(Stream) {}

  int64_t Position() const { return FStream->Position(); }
  void SetPosition(int64_t Value) { FStream->SetPosition(Value); }

  // Reads one property into Instance (skipping it when Instance does not
  // declare it).  Raises EReadError on damaged data.
  void ReadProperty(TPersistent& Instance);

  void BeginReferences() { FInReferences = true; }
  void FixupReferences() {}
  void EndReferences() { FInReferences = false; }

  void DefineProperty(std::string_view Name, const std::function<void(TReader&)>& ReadData,
                      const std::function<void(TWriter&)>& WriteData, bool HasData) override;
  void DefineBinaryProperty(std::string_view Name, const std::function<void(TStream&)>& ReadData,
                            const std::function<void(TStream&)>& WriteData, bool HasData) override;

  // Values, for the reader procedures of DefineProperty; each raises
  // EReadError "Invalid property value" when the next value has another type.
  int64_t ReadInteger();
  std::string ReadString();
  double ReadFloat();
  bool ReadBoolean();

private:
  TValueType ReadValueType();
  void SkipValue();
  uint32_t ReadLength();
  void ReadExact(void* Buffer, int64_t Count);

  std::string FPropName;  // the property being read
  bool FPropRead = false;
  bool FInReferences = false;
};

}  // namespace quire
