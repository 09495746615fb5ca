// The serializer against a small report model registered here: a report
// with options, a script, variables; pages; memo views with fonts and
// dataset references; a view with binary properties.
#include "report/xml_serializer.h"

#include <gtest/gtest.h>

#include "platform/class_registry.h"
#include "report/xml_document.h"
#include "report/xml_reader.h"
#include "report/xml_text.h"

namespace quire {
namespace {

// Names are listed in ordinal order, so poLandscape is 1 and Orientation="1" reads like its name.
enum TOrientation { poPortrait, poLandscape };
const TEnumInfo& OrientationInfo() {
  static const TEnumInfo info{"TPrinterOrientation", {"poPortrait", "poLandscape"}};
  return info;
}
// A set is held as bits shifted by member ordinal (fsBold 1, fsItalic 2, fsUnderline 4), so only
// values up to 7 are members.
enum TFontStyle { fsBold, fsItalic, fsUnderline };
const TEnumInfo& FontStyleInfo() {
  static const TEnumInfo info{"TFontStyle", {"fsBold", "fsItalic", "fsUnderline"}};
  return info;
}

class TTestFont : public TPersistent {
  QUIRE_PERSISTENT(TTestFont)

public:
  std::string Name() const { return FName; }
  void SetName(const std::string& v) { FName = v; }
  int Size() const { return FSize; }
  void SetSize(int v) { FSize = v; }
  unsigned Style() const { return FStyle; }
  void SetStyle(unsigned v) { FStyle = v; }

private:
  std::string FName = "Arial";
  int FSize = 10;
  unsigned FStyle = 0;
};
const TClassInfo& TTestFont::StaticClassInfo() {
  // Name has no declared default, so Font.Name is written even as Arial; Size and Style are
  // omitted while they hold 10 and 0.
  static const TClassInfo info = TClassBuilder<TTestFont, TPersistent>("TTestFont")
                                     .String("Name", &TTestFont::Name, &TTestFont::SetName)
                                     .Integer("Size", &TTestFont::Size, &TTestFont::SetSize, 10)
                                     .Set("Style", FontStyleInfo(), &TTestFont::Style, &TTestFont::SetStyle, 0)
                                     .Build();
  return info;
}

class TTestDataset : public TRptComponent {
  QUIRE_PERSISTENT(TTestDataset)

public:
  using TRptComponent::TRptComponent;
  std::string UserName() const { return FUserName; }
  void SetUserName(const std::string& v) { FUserName = v; }

private:
  std::string FUserName;
};
const TClassInfo& TTestDataset::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TTestDataset, TRptComponent>("TTestDataset")
                                     .String("UserName", &TTestDataset::UserName, &TTestDataset::SetUserName)
                                     .Build();
  return info;
}

// A memo carrying floats, a nested font, a component reference, a 64-bit integer, a variant and a
// string, plus probes recording Loaded calls and the loading state.
class TTestMemo : public TRptCustomMemoView {
  QUIRE_PERSISTENT(TTestMemo)

public:
  using TRptCustomMemoView::TRptCustomMemoView;
  TTestFont* Font() const { return &FFont; }
  TTestDataset* DataSet() const { return FDataSet; }
  void SetDataSet(TTestDataset* v) { FDataSet = v; }
  int64_t Big() const { return FBig; }
  void SetBig(int64_t v) { FBig = v; }
  TVariant Tag() const { return FTag; }
  void SetTag(const TVariant& v) { FTag = v; }
  std::string Hint() const { return FHint; }
  void SetHint(const std::string& v) { FHint = v; }
  int LoadedCalls = 0;
  bool LoadingSeen = false;
  void Loaded() override { ++LoadedCalls; }
  // Records whether the object was still marked as loading when a read set Left.
  void SetLeft(double v) override {
    LoadingSeen = IsLoading();
    TRptComponent::SetLeft(v);
  }

private:
  // mutable because the const Font() hands out a writable pointer to it.
  mutable TTestFont FFont;
  TTestDataset* FDataSet = nullptr;
  int64_t FBig = 0;
  TVariant FTag;
  std::string FHint;
};
const TClassInfo& TTestMemo::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TTestMemo, TRptCustomMemoView>("TTestMemo")
                                     .Float("Left", &TTestMemo::Left, &TTestMemo::SetLeft)
                                     .Float("Top", &TTestMemo::Top, &TTestMemo::SetTop)
                                     .Float("Width", &TTestMemo::Width, &TTestMemo::SetWidth)
                                     .Float("Height", &TTestMemo::Height, &TTestMemo::SetHeight)
                                     .Object("Font", &TTestMemo::Font, nullptr)
                                     .Object("DataSet", &TTestMemo::DataSet, &TTestMemo::SetDataSet)
                                     .Int64("Big", &TTestMemo::Big, &TTestMemo::SetBig, 0)
                                     .Variant("Tag", &TTestMemo::Tag, &TTestMemo::SetTag)
                                     .String("Hint", &TTestMemo::Hint, &TTestMemo::SetHint)
                                     .Build();
  return info;
}

// A view with binary properties of its own.
class TTestPicture : public TRptComponent {
  QUIRE_PERSISTENT(TTestPicture)

public:
  using TRptComponent::TRptComponent;
  std::string Bytes;
  // Registers a binary Picture: the reader takes all of the stream it is given, the writer writes
  // Bytes, and nothing is written while Bytes is empty.
  void DefineProperties(TFiler& Filer) override {
    Filer.DefineBinaryProperty(
        "Picture",
        [this](TStream& s) {
          Bytes.resize(static_cast<size_t>(s.Size()));
          s.ReadBuffer(Bytes.data(), s.Size());
        },
        [this](TStream& s) { s.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size())); }, !Bytes.empty());
  }
};
const TClassInfo& TTestPicture::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TTestPicture, TRptComponent>("TTestPicture").Build();
  return info;
}

class TTestPage : public TRptComponent {
  QUIRE_PERSISTENT(TTestPage)

public:
  using TRptComponent::TRptComponent;
  int PaperSize() const { return FPaperSize; }
  void SetPaperSize(int v) { FPaperSize = v; }
  double LeftMargin() const { return FLeftMargin; }
  void SetLeftMargin(double v) { FLeftMargin = v; }
  TOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TOrientation v) { FOrientation = v; }
  // Written as HGuides.Text with its lines joined by escaped line breaks.
  TStrings* HGuides() const { return &FHGuides; }

private:
  int FPaperSize = 9;
  double FLeftMargin = 10;
  TOrientation FOrientation = poPortrait;
  mutable TStrings FHGuides;
};
const TClassInfo& TTestPage::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TTestPage, TRptComponent>("TTestPage")
          .Integer("PaperSize", &TTestPage::PaperSize, &TTestPage::SetPaperSize)
          .Float("LeftMargin", &TTestPage::LeftMargin, &TTestPage::SetLeftMargin)
          .Enum("Orientation", OrientationInfo(), &TTestPage::Orientation, &TTestPage::SetOrientation, poPortrait)
          .Object("HGuides", &TTestPage::HGuides, nullptr)
          .Build();
  return info;
}

class TTestVariable : public TRptCollectionItem {
  QUIRE_PERSISTENT(TTestVariable)

public:
  std::string Name() const { return FName; }
  void SetName(const std::string& v) { FName = v; }
  std::string Value() const { return FValue; }
  void SetValue(const std::string& v) { FValue = v; }
  std::string InheritedName() const override { return FName.empty() ? TRptCollectionItem::InheritedName() : FName; }

private:
  std::string FName, FValue;
};
const TClassInfo& TTestVariable::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TTestVariable, TRptCollectionItem>("TTestVariable")
                                     .String("Name", &TTestVariable::Name, &TTestVariable::SetName)
                                     .String("Value", &TTestVariable::Value, &TTestVariable::SetValue)
                                     .Build();
  return info;
}

class TTestPreviewOptions : public TPersistent {
  QUIRE_PERSISTENT(TTestPreviewOptions)

public:
  double Zoom() const { return FZoom; }
  void SetZoom(double v) { FZoom = v; }

private:
  double FZoom = 1;
};
const TClassInfo& TTestPreviewOptions::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TTestPreviewOptions, TPersistent>("TTestPreviewOptions")
                                     .Float("Zoom", &TTestPreviewOptions::Zoom, &TTestPreviewOptions::SetZoom)
                                     .Build();
  return info;
}

class TTestReport : public TRptComponent {
  QUIRE_PERSISTENT(TTestReport)

public:
  // The style flags let the report handle nested elements such as Variables; the three-line script
  // is why ScriptText appears in the top element.
  explicit TTestReport(TComponent* AOwner = nullptr) : TRptComponent(AOwner), FVariables(TTestVariable::StaticClassInfo()) {
    SetRptComponentStyle(csHandlesNestedProperties | csObjectsContainer);
    FScript.SetText("begin\r\n\r\nend.");
  }
  bool IsReport() const override { return true; }
  // Version is fixed and its setter ignores input, so reading a file never changes it.
  std::string Version() const { return "1.0.0"; }
  void SetVersion(const std::string&) {}
  bool DotMatrixReport() const { return FDotMatrix; }
  void SetDotMatrixReport(bool v) { FDotMatrix = v; }
  bool ShowProgress() const { return FShowProgress; }
  void SetShowProgress(bool v) { FShowProgress = v; }
  TTestPreviewOptions* PreviewOptions() const { return &FPreview; }
  TStrings* ScriptText() const { return &FScript; }
  TRptCollection& Variables() { return FVariables; }
  // Claims only an element named Variables, in any case; false leaves other elements to the
  // serializer.
  bool ReadNestedProperty(TRptXMLItem& Item) override {
    if (!SameNameIgnoringCase(Item.Name(), "Variables")) return false;
    ReadCollectionElement(FVariables, Item, this, nullptr);
    return true;
  }
  void WriteNestedProperties(TRptXMLItem& Item, TPersistent* Ancestor) override {
    // Writes the Variables element only when at least one variable exists.
    if (FVariables.Count() > 0) WriteCollectionElement(FVariables, "Variables", Item, nullptr, this);
  }

private:
  bool FDotMatrix = false;
  bool FShowProgress = true;
  mutable TTestPreviewOptions FPreview;
  mutable TStrings FScript;
  TRptCollection FVariables;
};
const TClassInfo& TTestReport::StaticClassInfo() {
  // DotMatrixReport has no default and is always written; ShowProgress defaults to true and is
  // written only when false.
  static const TClassInfo info =
      TClassBuilder<TTestReport, TRptComponent>("TTestReport")
          .String("Version", &TTestReport::Version, &TTestReport::SetVersion)
          .Boolean("DotMatrixReport", &TTestReport::DotMatrixReport, &TTestReport::SetDotMatrixReport)
          .Object("PreviewOptions", &TTestReport::PreviewOptions, nullptr)
          .Object("ScriptText", &TTestReport::ScriptText, nullptr)
          .Boolean("ShowProgress", &TTestReport::ShowProgress, &TTestReport::SetShowProgress, true)
          .Build();
  return info;
}

// Registered, but not a report component.
class TNotReport : public TComponent {
  QUIRE_PERSISTENT(TNotReport)

public:
  using TComponent::TComponent;
};
const TClassInfo& TNotReport::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TNotReport, TComponent>("TNotReport").Build();
  return info;
}

class SerializerTest : public ::testing::Test {
protected:
  // Registered once before any test so class names in documents resolve.
  static void SetUpTestSuite() {
    for (const TClassInfo* c : {&TTestReport::StaticClassInfo(), &TTestPage::StaticClassInfo(),
                                &TTestMemo::StaticClassInfo(), &TTestDataset::StaticClassInfo(),
                                &TTestPicture::StaticClassInfo(), &TNotReport::StaticClassInfo()})
      RegisterClass(*c);
  }

  // The parent owns the new component; the raw pointer stays valid while the parent lives.
  template <class T>
  static T* Make(TRptComponent* parent, const std::string& name) {
    auto* c = static_cast<T*>(parent->InsertComponent(std::make_unique<T>(parent)));
    c->SetName(name);
    return c;
  }

  // The sample report: a page with two memos and a dataset.
  void BuildSample(TTestReport& r) {
    r.SetDotMatrixReport(true);
    TTestPage* page = Make<TTestPage>(&r, "Page1");
    page->SetPaperSize(256);
    page->SetOrientation(poLandscape);
    page->HGuides()->SetText("1\r\n2\r\n");
    TTestMemo* m = Make<TTestMemo>(page, "Memo1");
    m->SetLeft(10.5);
    m->SetWidth(1.0 / 3);
    m->Font()->SetName("Courier New");
    // Bold and underline are bits 0 and 2, so Style is 1 + 4 = 5.
    m->Font()->SetStyle(1u << fsBold | 1u << fsUnderline);
    // The trailing CRLF is not kept, so the text read back ends at "R&D".
    m->SetText("Line \"1\" <b>\r\nR&D\r\n");
    m->SetBig(-9000000000LL);
    m->SetTag(TVariant(std::string("tag")));
    // Owned by the report rather than the page, so it is the report's second object.
    TTestDataset* ds = Make<TTestDataset>(&r, "rptDBDataset1");
    ds->SetUserName("Data");
    m->SetDataSet(ds);
    Make<TTestMemo>(page, "Memo2");
    auto* v = static_cast<TTestVariable*>(r.Variables().Add());
    v->SetName("Total");
    v->SetValue("1 + 2");
  }

  // Nested properties must be on or the Variables element is not written; defaults adds properties
  // holding their default.
  static std::string Write(TTestReport& r, bool defaults = false) {
    TMemoryStream m;
    TRptXMLSerializer s(&m);
    s.SetHandleNestedProperties(true);
    s.SetSerializeDefaultValues(defaults);
    s.WriteRootComponent(&r);
    return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
  }

  // Reads a document into r and returns the error list.
  static std::set<std::string> Read(TTestReport& r, const std::string& xml) {
    TMemoryStream m;
    m.WriteBuffer(xml.data(), static_cast<int64_t>(xml.size()));
    m.SetPosition(0);
    TRptXMLSerializer s(&m);
    s.SetHandleNestedProperties(true);
    s.ReadRootComponent(&r);
    return s.Errors();
  }

  // Wraps body in the current-format header and an unnamed TTestReport element.
  static std::string Doc(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><TTestReport>" + body + "</TTestReport>";
  }
};

TEST_F(SerializerTest, RoundTripGivesTheSameObjectsAndBytes) {
  TTestReport r;
  BuildSample(r);
  std::string xml = Write(r);
  TTestReport back;
  EXPECT_TRUE(Read(back, xml).empty());
  ASSERT_EQ(back.ObjectCount(), 2);
  auto* page = dynamic_cast<TTestPage*>(back.Objects(0));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->PaperSize(), 256);
  EXPECT_EQ(page->Orientation(), poLandscape);
  EXPECT_EQ(page->HGuides()->Count(), 2);
  ASSERT_EQ(page->ObjectCount(), 2);
  auto* m = dynamic_cast<TTestMemo*>(page->Objects(0));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Name(), "Memo1");
  // Components are owned by the report even when placed on a page.
  EXPECT_EQ(m->Owner(), &back);
  EXPECT_EQ(m->Left(), 10.5);
  EXPECT_NEAR(m->Width(), 1.0 / 3, 1e-14);
  EXPECT_EQ(m->Font()->Name(), "Courier New");
  EXPECT_EQ(m->Font()->Style(), 5u);
  EXPECT_EQ(m->GetText(), "Line \"1\" <b>\r\nR&D");
  EXPECT_EQ(m->Big(), -9000000000LL);
  EXPECT_EQ(m->Tag().AsString(), "tag");
  ASSERT_NE(m->DataSet(), nullptr);
  EXPECT_EQ(m->DataSet()->UserName(), "Data");
  // Loaded runs once after the read, Left was set while loading, and loading has ended.
  EXPECT_EQ(m->LoadedCalls, 1);
  EXPECT_TRUE(m->LoadingSeen);
  EXPECT_FALSE(m->IsLoading());
  ASSERT_EQ(back.Variables().Count(), 1);
  auto* v = static_cast<TTestVariable*>(back.Variables().Items(0));
  EXPECT_EQ(v->Value(), "1 + 2");
  // The only variable gets unique index 1.
  EXPECT_EQ(v->UniqueIndex(), 1);
  // Writing the read-back report gives the original bytes, so nothing is lost or reordered.
  EXPECT_EQ(Write(back), xml);
}

TEST_F(SerializerTest, TopElementAttributes) {
  TTestReport r;
  std::string xml = Write(r);
  TRptXMLDocument doc;
  TMemoryStream m;
  m.WriteBuffer(xml.data(), static_cast<int64_t>(xml.size()));
  m.SetPosition(0);
  doc.LoadFromStream(m);
  EXPECT_EQ(doc.Root()->Name(), "TTestReport");
  // Name is not written for the top element; a Boolean without a default is
  // always written, one holding its default is not; string lists without
  // the final line break.
  EXPECT_EQ(doc.Root()->Text(),
            "Version=\"1.0.0\" DotMatrixReport=\"False\" PreviewOptions.Zoom=\"1\" "
            "ScriptText.Text=\"begin&#13;&#10;&#13;&#10;end.\"");
  // The header is 54 characters plus CRLF, 56 in all.
  EXPECT_EQ(xml.substr(0, 56), "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n");
}

TEST_F(SerializerTest, DefaultValuesDifferOnlyInDefaultOrdinalsAndEmptyStrings) {
  TTestReport r;
  TTestMemo* m = Make<TTestMemo>(&r, "Memo1");
  TRptXMLSerializer s;
  s.SetOwner(&r);
  std::string plain = s.ObjToXML(m);
  s.SetSerializeDefaultValues(true);
  std::string all = s.ObjToXML(m);
  // Only Font.Size, Font.Style, Big and the empty Hint are added: ordinals at their declared
  // default and an empty string; the variant Tag is absent from both.
  EXPECT_EQ(plain, " Left=\"0\" Top=\"0\" Width=\"0\" Height=\"0\" Font.Name=\"Arial\" Text=\"\"");
  EXPECT_EQ(all,
            " Left=\"0\" Top=\"0\" Width=\"0\" Height=\"0\" Font.Name=\"Arial\" Font.Size=\"10\" Font.Style=\"0\""
            " Big=\"0\" Hint=\"\" Text=\"\"");
}

TEST_F(SerializerTest, UnknownAndForeignClassesAreReportedOnce) {
  TTestReport r;
  auto errors = Read(r, Doc("<TTestPage Name=\"P\"><TNoSuch Name=\"X\"><TTestMemo Name=\"Inner\"/></TNoSuch>"
                            "<TNoSuch Name=\"Y\"/><TNotReport Name=\"Z\"/><TTestMemo Name=\"M\"/></TTestPage>"));
  // Two TNoSuch elements give one message; TNotReport is refused as an unknown class as well.
  EXPECT_EQ(errors, (std::set<std::string>{"Cannot find class TNoSuch", "Cannot find class TNotReport"}));
  ASSERT_EQ(r.ObjectCount(), 1);
  ASSERT_EQ(r.Objects(0)->ObjectCount(), 1);
  EXPECT_EQ(r.Objects(0)->Objects(0)->Name(), "M");
  // Children of an unknown element are skipped with it, so Inner is never created.
  EXPECT_EQ(r.FindComponent("Inner"), nullptr);
  EXPECT_EQ(r.FindComponent("Z"), nullptr);
}

TEST_F(SerializerTest, AttributeTextScanning) {
  TTestReport r;
  TTestMemo* m = Make<TTestMemo>(&r, "M");
  TRptXMLSerializer s;
  s.SetOwner(&r);
  // A '=' inside quotes belongs to the value, blanks before '=' are allowed, and a trailing word
  // without '=' is ignored without an error.
  s.XMLToObj("Hint=\"a=b\" Left  =\"5\"  Top=\"6\" junk", m);
  EXPECT_EQ(m->Hint(), "a=b");
  EXPECT_EQ(m->Left(), 5);
  EXPECT_EQ(m->Top(), 6);
  EXPECT_TRUE(s.Errors().empty());
  // A value without quotes or without its closing quote stops the scan of
  // this object with a message (it used to loop forever).
  for (std::string bad : {"Left=5 Top=\"7\"", "Top=\"7\" Left=\"8", "Left=\"9\" Width=1>"}) {
    TRptXMLSerializer t;
    t.XMLToObj(bad, m);
    EXPECT_EQ(t.Errors().size(), 1u) << bad;
  }
  // Properties before the faulty one are still applied: Top 7 comes from the second string, Left 9
  // from the third.
  EXPECT_EQ(m->Top(), 7);
  EXPECT_EQ(m->Left(), 9);
}

TEST_F(SerializerTest, DottedNames) {
  TTestReport r;
  TTestMemo* m = Make<TTestMemo>(&r, "M");
  TTestDataset* ds = Make<TTestDataset>(&r, "D");
  ds->SetUserName("keep");
  m->SetDataSet(ds);
  TRptXMLSerializer s;
  s.SetOwner(&r);
  // Both parts of a dotted name ignore case; paths that name nothing are skipped silently.
  s.XMLToObj("Font.Name=\"Times\" font.size=\"12\" Foo.Bar=\"1\" Font.Foo.Bar=\"2\" DataSet.UserName=\"changed\"", m);
  EXPECT_EQ(m->Font()->Name(), "Times");
  EXPECT_EQ(m->Font()->Size(), 12);
  EXPECT_EQ(ds->UserName(), "keep");  // references are not written through
  EXPECT_TRUE(s.Errors().empty());
}

TEST_F(SerializerTest, ReferencesResolveAfterTheWholeTree) {
  TTestReport r;
  // D is read after the memos that name it, so references resolve only once the whole tree exists.
  auto errors = Read(r, Doc("<TTestPage Name=\"P\"><TTestMemo Name=\"M1\" DataSet=\"D\"/>"
                            "<TTestMemo Name=\"M2\" DataSet=\"Nowhere\"/>"
                            "<TTestMemo Name=\"M3\" DataSet=\"P\"/></TTestPage><TTestDataset Name=\"D\"/>"));
  auto* m1 = static_cast<TTestMemo*>(r.FindObject("M1"));
  auto* m2 = static_cast<TTestMemo*>(r.FindObject("M2"));
  auto* m3 = static_cast<TTestMemo*>(r.FindObject("M3"));
  EXPECT_EQ(m1->DataSet(), r.FindObject("D"));
  // A name matching nothing leaves the reference empty without a message; a name matching a
  // component of the wrong class gives an error.
  EXPECT_EQ(m2->DataSet(), nullptr);
  EXPECT_EQ(m3->DataSet(), nullptr);  // P is a page, not a dataset
  EXPECT_EQ(errors, (std::set<std::string>{"Invalid property value M3.DataSet=\"P\""}));
}

TEST_F(SerializerTest, OrdinalValuesAreChecked) {
  TTestReport r;
  // Ordinal 1 and the name both select poLandscape; 99 and an unknown name are errors that keep
  // poPortrait; 4294967296 is 2^32, too large for an int, and is reported like x, which leaves
  // PaperSize at 9.
  auto errors = Read(r, Doc("<TTestPage Name=\"A\" Orientation=\"1\"/><TTestPage Name=\"B\" Orientation=\"poLandscape\"/>"
                            "<TTestPage Name=\"C\" Orientation=\"99\" PaperSize=\"x\"/>"
                            "<TTestPage Name=\"D\" Orientation=\"poUpsideDown\" PaperSize=\"4294967296\"/>"
                            "<TTestPage><TTestMemo Name=\"M\" Font.Style=\"255\" Big=\"9223372036854775807\"/></TTestPage>"));
  EXPECT_EQ(static_cast<TTestPage*>(r.FindObject("A"))->Orientation(), poLandscape);
  EXPECT_EQ(static_cast<TTestPage*>(r.FindObject("B"))->Orientation(), poLandscape);
  EXPECT_EQ(static_cast<TTestPage*>(r.FindObject("C"))->Orientation(), poPortrait);
  EXPECT_EQ(static_cast<TTestPage*>(r.FindObject("C"))->PaperSize(), 9);
  EXPECT_EQ(static_cast<TTestPage*>(r.FindObject("D"))->Orientation(), poPortrait);
  auto* m = static_cast<TTestMemo*>(r.FindObject("M"));
  // 255 is reported as invalid yet applied as 255 & 7 = 7, all three members.
  EXPECT_EQ(m->Font()->Style(), 7u);  // masked to the set's valid bits
  // Int64 accepts its largest value, 9223372036854775807.
  EXPECT_EQ(m->Big(), INT64_MAX);
  EXPECT_EQ(errors, (std::set<std::string>{"'4294967296' is not a valid integer value", "'x' is not a valid integer value",
                                           "Invalid property value C.Orientation=\"99\"",
                                           "Invalid property value D.Orientation=\"poUpsideDown\"",
                                           "Invalid property value TTestFont.Style=\"255\""}));
}

TEST_F(SerializerTest, FloatsStringListsAndShortForms) {
  TTestReport r;
  // A comma works as decimal separator; l, t, w and h are short names for the four floats, x for
  // text with escaped line breaks and u for UTF-8 text.
  auto errors = Read(r, Doc("<TTestPage Name=\"P\" LeftMargin=\"12,5\" HGuides.Text=\"a&#13;&#10;b\">"
                            "<TTestMemo Name=\"M1\" l=\"1.5\" t=\"2,5\" w=\"3\" h=\"4\" x=\"a&#13;&#10;b\"/>"
                            "<TTestMemo Name=\"M2\" u=\"caf\xC3\xA9\" Left=\"1e\"/></TTestPage>"));
  auto* p = static_cast<TTestPage*>(r.FindObject("P"));
  EXPECT_EQ(p->LeftMargin(), 12.5);
  ASSERT_EQ(p->HGuides()->Count(), 2);
  EXPECT_EQ(p->HGuides()->Strings(1), "b");
  auto* m1 = static_cast<TTestMemo*>(r.FindObject("M1"));
  EXPECT_EQ(m1->Left(), 1.5);
  EXPECT_EQ(m1->Top(), 2.5);
  EXPECT_EQ(m1->Height(), 4);
  EXPECT_EQ(m1->GetText(), "a\r\nb");
  EXPECT_EQ(static_cast<TTestMemo*>(r.FindObject("M2"))->GetText(), "caf\xC3\xA9");
  // Left="1e" is the only error; M2 still receives its text.
  EXPECT_EQ(errors, (std::set<std::string>{"'1e' is not a valid floating point value"}));
  // In an old-format document "u" carries UTF-8 bytes as ANSI text.
  TTestReport old;
  // Here x follows u and decides the text even when empty; with only u present the bytes are kept
  // as they are.
  Read(old, "<?xml version=\"1.0\"?><TTestReport><TTestMemo Name=\"M\" u=\"caf\xC3\xA9\" x=\"\"/></TTestReport>");
  EXPECT_EQ(static_cast<TTestMemo*>(old.FindObject("M"))->GetText(), "");
  Read(old, "<?xml version=\"1.0\"?><TTestReport><TTestMemo Name=\"N\" u=\"caf\xC3\xA9\"/></TTestReport>");
  EXPECT_EQ(static_cast<TTestMemo*>(old.FindObject("N"))->GetText(), "caf\xC3\xA9");
}

TEST_F(SerializerTest, NamesOnTheTopAndInheritedElements) {
  TTestReport r;
  r.SetName("Report1");
  TTestPage* p = Make<TTestPage>(&r, "P");
  TTestMemo* a = Make<TTestMemo>(p, "A");
  Make<TTestMemo>(p, "B");
  // The top element's Name is ignored, so the report keeps Report1.
  auto errors = Read(r, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><TTestReport Name=\"Other\">"
                        "<inherited Name=\"P\"><inherited Name=\"B\"/><inherited Name=\"A\" Left=\"7\"/>"
                        "<inherited Name=\"Gone\"><TTestMemo Name=\"Child\"/></inherited></inherited></TTestReport>");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(r.Name(), "Report1");
  ASSERT_EQ(p->ObjectCount(), 2);
  EXPECT_EQ(p->Objects(0)->Name(), "B");  // inherited objects take the file's order
  EXPECT_EQ(p->Objects(1), a);
  EXPECT_EQ(a->Left(), 7);
  // An inherited element naming no existing object is skipped with its children, without an error.
  EXPECT_EQ(r.FindComponent("Child"), nullptr);
}

TEST_F(SerializerTest, AncestorValuesAreSuppressedAndClearedValuesWritten) {
  TTestReport base, derived;
  BuildSample(base);
  BuildSample(derived);
  auto* bm = static_cast<TTestMemo*>(base.FindObject("Memo1"));
  auto* dm = static_cast<TTestMemo*>(derived.FindObject("Memo1"));
  TRptXMLSerializer s;
  s.SetOwner(&derived);
  // Identical to its ancestor, the memo writes nothing at all.
  EXPECT_EQ(s.ObjToXML(dm, "", bm), "");
  bm->SetHint("inherited hint");
  dm->SetLeft(11);
  dm->SetDataSet(nullptr);
  // Left differs, a cleared reference is written as nil, and the empty Hint is written because the
  // ancestor's is not empty.
  EXPECT_EQ(s.ObjToXML(dm, "", bm), " Left=\"11\" DataSet=\"nil\" Hint=\"\"");
  // Reading it back onto a copy of the ancestor clears what was cleared.
  TTestReport again;
  BuildSample(again);
  auto* am = static_cast<TTestMemo*>(again.FindObject("Memo1"));
  am->SetHint("inherited hint");
  TRptXMLSerializer t;
  // Reading nil clears the reference and an empty string clears the hint.
  t.ReadPersistentStr(&again, am, " Left=\"11\" DataSet=\"nil\" Hint=\"\"");
  EXPECT_EQ(am->DataSet(), nullptr);
  EXPECT_EQ(am->Hint(), "");
  EXPECT_EQ(am->Left(), 11);
}

TEST_F(SerializerTest, BinaryPropertiesTravelAsPropData) {
  TTestReport r;
  auto* pic = Make<TTestPicture>(&r, "Pic");
  pic->Bytes = std::string("\x89PNG\0\x01", 6);
  std::string xml = Write(r);
  // The binary data is written as one hex string in PropData and restored byte for byte.
  EXPECT_NE(xml.find("PropData=\"07506963747572650306000000" "89504E470001\""), std::string::npos);
  TTestReport back;
  EXPECT_TRUE(Read(back, xml).empty());
  EXPECT_EQ(static_cast<TTestPicture*>(back.FindObject("Pic"))->Bytes, pic->Bytes);
  // Damaged data is dropped without a message.
  TTestReport bad;
  // Two damaged blocks are dropped without any error, and Q keeps empty Bytes.
  EXPECT_TRUE(Read(bad, Doc("<TTestPicture Name=\"Q\" PropData=\"07506963747572650399999999\"/>"
                            "<TTestPicture Name=\"R\" PropData=\"zz\"/>"))
                  .empty());
  EXPECT_EQ(static_cast<TTestPicture*>(bad.FindObject("Q"))->Bytes, "");
}

TEST_F(SerializerTest, CollectionsKeepTheirUniqueIndexes) {
  TTestReport r;
  for (const char* n : {"A", "B", "C"}) static_cast<TTestVariable*>(r.Variables().Add())->SetName(n);
  // Deleting A frees index 1 and the next Add takes it, leaving B, C and the new item with 2, 3
  // and 1.
  r.Variables().Delete(0);  // indexes 2 and 3 are left
  EXPECT_EQ(static_cast<TRptCollectionItem*>(r.Variables().Add())->UniqueIndex(), 1);
  std::string xml = Write(r);
  // Each item is written with its index as uin.
  EXPECT_NE(xml.find("<item Name=\"B\" uin=\"2\"/>"), std::string::npos) << xml;
  TTestReport back;
  EXPECT_TRUE(Read(back, xml).empty());
  ASSERT_EQ(back.Variables().Count(), 3);
  // Reading keeps the written indexes in list order instead of renumbering.
  EXPECT_EQ(static_cast<TRptCollectionItem*>(back.Variables().Items(1))->UniqueIndex(), 3);
  EXPECT_EQ(static_cast<TRptCollectionItem*>(back.Variables().Items(2))->UniqueIndex(), 1);
}

TEST_F(SerializerTest, SingleComponentStrings) {
  TTestReport r;
  TRptXMLSerializer s;
  // Blank text gives null; a class name alone creates a component owned by r.
  EXPECT_EQ(s.ReadComponentStr(&r, "   "), nullptr);
  TRptComponent* m = s.ReadComponentStr(&r, " TTestMemo ");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Owner(), &r);
  // An unknown class throws EClassNotFound; a registered class that is not a report component
  // throws too.
  EXPECT_THROW(s.ReadComponentStr(&r, "TNoSuch Left=\"1\""), EClassNotFound);
  EXPECT_THROW(s.ReadComponentStr(&r, "TNotReport"), Exception);
  static_cast<TTestMemo*>(m)->SetLeft(3);
  std::string str = s.WriteComponentStr(m);
  // The string begins with the class name, followed by the attributes.
  EXPECT_EQ(str.substr(0, 19), "TTestMemo Left=\"3\" ");
  TMemoryStream out;
  TRptXMLSerializer w(&out);
  // Written to a stream and read back, the component comes out as a new copy with its Left.
  w.WriteComponent(m);
  out.SetPosition(0);
  TRptXMLSerializer rd(&out);
  TRptComponent* copy = rd.ReadComponent(&r);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<TTestMemo*>(copy)->Left(), 3);
}

TEST_F(SerializerTest, MalformedXmlEndsTheRead) {
  TTestReport r;
  // The unclosed page ends the read with a format error before anything is applied.
  EXPECT_THROW(Read(r, Doc("<TTestPage Name=\"P\">")), TRptInvalidXMLException);
  EXPECT_EQ(r.ObjectCount(), 0);  // nothing was applied
}

TEST_F(SerializerTest, CustomDataEvents) {
  TTestReport r;
  TMemoryStream m;
  TRptXMLSerializer w(&m);
  // The write hook adds App to the item it is given; the read hook finds it there, and the extra
  // attribute raises no error.
  w.OnSaveCustomDataEvent = [](TRptXMLItem& item) { item.SetProp("App", "42"); };
  w.WriteRootComponent(&r);
  m.SetPosition(0);
  std::string seen;
  TTestReport back;
  TRptXMLSerializer rd(&m);
  rd.OnGetCustomDataEvent = [&](TRptXMLItem& item) { seen = item.GetProp("App"); };
  rd.ReadRootComponent(&back);
  EXPECT_EQ(seen, "42");
  EXPECT_TRUE(rd.Errors().empty());
}

TEST_F(SerializerTest, StreamCRC32IsTheZipChecksum) {
  TMemoryStream m;
  m.WriteBuffer("123456789", 9);
  m.SetPosition(4);
  // The checksum covers the whole stream from byte 0 although the position is 4, which it keeps;
  // 0xCBF43926 is the usual CRC-32 check value for "123456789".
  EXPECT_EQ(StreamCRC32(m), 0xCBF43926u);
  EXPECT_EQ(m.Position(), 4);
}

}  // namespace
}  // namespace quire
