/*
 * Checks that a TPersistent's custom properties survive a TWriter write and a TReader read.
 * TPicture defines an integer, a binary blob and a three-value property, each written only when
 * its condition holds. Reading must skip names the target does not declare. Truncated or corrupted
 * streams may only give values or EReadError.
 */
#include "platform/property_filer.h"

#include <gtest/gtest.h>

#include "platform/class_registry.h"

namespace quire {
namespace {

class TPicture : public TPersistent {
  QUIRE_PERSISTENT(TPicture)

public:
  std::string Bytes;
  int64_t Tag = 0;
  double Scale = 0;
  std::string Title;
  bool Flag = false;

  // The last argument decides whether a property is written: Tag when non-zero, Data when
  // non-empty, Extra when Title is non-empty. Extra's reader must take its float, string and
  // boolean in the order the writer put them.
  void DefineProperties(TFiler& Filer) override {
    Filer.DefineProperty("Tag", [this](TReader& r) { Tag = r.ReadInteger(); },
                         [this](TWriter& w) { w.WriteInteger(Tag); }, Tag != 0);
    Filer.DefineBinaryProperty(
        "Data",
        [this](TStream& s) {
          // The whole passed stream is taken as the blob, its size giving the length.
          Bytes.resize(static_cast<size_t>(s.Size()));
          s.ReadBuffer(Bytes.data(), s.Size());
        },
        [this](TStream& s) { s.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size())); }, !Bytes.empty());
    Filer.DefineProperty(
        "Extra",
        [this](TReader& r) {
          Scale = r.ReadFloat();
          Title = r.ReadString();
          Flag = r.ReadBoolean();
        },
        [this](TWriter& w) {
          w.WriteFloat(Scale);
          w.WriteString(Title);
          w.WriteBoolean(Flag);
        },
        !Title.empty());
  }
};

// The function-local static builds the class info once, on first call.
const TClassInfo& TPicture::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TPicture, TPersistent>("TPicture").Build();
  return info;
}

// Each ReadProperty consumes one property, so reading stops when the position reaches the stream's
// end.
void ReadAll(TMemoryStream& m, TPersistent& into) {
  TReader r(m);
  r.SetPosition(0);
  while (r.Position() < m.Size()) r.ReadProperty(into);
}

TEST(PropertyFilerTest, RoundTripOfDefinedProperties) {
  TPicture a;
  // The bytes include a zero and 0xFF, so the length is given explicitly to keep the full 6 bytes.
  a.Bytes = std::string("\0\x01\xFFpng", 6);
  a.Tag = -5;
  a.Scale = 1.25;
  a.Title = "t\xC3\xA9";
  a.Flag = true;
  TMemoryStream m;
  TWriter(m).WriteProperties(a);
  TPicture b;
  ReadAll(m, b);
  EXPECT_EQ(b.Bytes, a.Bytes);
  EXPECT_EQ(b.Tag, -5);
  EXPECT_EQ(b.Scale, 1.25);
  EXPECT_EQ(b.Title, a.Title);
  EXPECT_TRUE(b.Flag);
  // Nothing to write gives an empty stream.
  TPicture empty;
  TMemoryStream none;
  TWriter(none).WriteProperties(empty);
  EXPECT_EQ(none.Size(), 0);
}

TEST(PropertyFilerTest, UnknownPropertiesAreSkipped) {
  TPicture a;
  a.Tag = 9;
  a.Bytes = "xyz";
  TMemoryStream m;
  TWriter(m).WriteProperties(a);
  TPersistent plain;  // declares nothing
  EXPECT_NO_THROW(ReadAll(m, plain));
}

TEST(PropertyFilerTest, DamagedStreamsRaiseReadErrors) {
  TPicture a;
  a.Tag = 77;
  a.Bytes = std::string(40, 'b');
  a.Title = "title";
  TMemoryStream m;
  TWriter(m).WriteProperties(a);
  std::vector<uint8_t> good(m.Memory(), m.Memory() + m.Size());
  // Every truncation and every single-byte change ends in a value or an
  // EReadError, never in a crash or an over-read.
  // (A cut between two properties is a shorter valid stream.)
  int raised = 0;
  // All three properties are written, so of the size - 1 cut points exactly two fall between
  // properties and read cleanly. That is why size - 3 cuts must raise.
  for (size_t cut = 1; cut < good.size(); ++cut) {
    TMemoryStream t;
    t.WriteBuffer(good.data(), static_cast<int64_t>(cut));
    TPicture b;
    try {
      ReadAll(t, b);
    } catch (const EReadError&) {
      ++raised;
    }
  }
  EXPECT_EQ(raised, static_cast<int>(good.size()) - 3);
  for (size_t i = 0; i < good.size(); ++i) {
    // Each byte is replaced by four different values; no result is checked, but any exception
    // other than EReadError fails the test.
    for (uint8_t v : {0x00, 0x07, 0x7F, 0xFF}) {
      std::vector<uint8_t> bad = good;
      bad[i] = v;
      TMemoryStream t;
      t.WriteBuffer(bad.data(), static_cast<int64_t>(bad.size()));
      TPicture b;
      try {
        ReadAll(t, b);
      } catch (const EReadError&) {
      }
    }
  }
}

}  // namespace
}  // namespace quire
