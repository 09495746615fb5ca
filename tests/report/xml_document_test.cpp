// The reader, the writer and the document together: what documents load to,
// what trees save as, format errors, partial loading and the side temp file.
#include "report/xml_document.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "report/xml_reader.h"
#include "report/xml_writer.h"
#include "support/test_support.h"

namespace quire {
namespace {

// No line break follows it; the indented writer adds CRLF after the header itself, while flat
// saves run straight into the root tag.
const std::string kHeader = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>";

// Rewound to 0 so the reader starts at the first byte.
std::unique_ptr<TMemoryStream> MemStream(const std::string& s) {
  auto m = std::make_unique<TMemoryStream>();
  m->WriteBuffer(s.data(), static_cast<int64_t>(s.size()));
  m->SetPosition(0);
  return m;
}

// Copies the whole buffer regardless of the current position.
std::string Contents(TMemoryStream& m) {
  return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

void Load(TRptXMLDocument& doc, const std::string& s) {
  auto m = MemStream(s);
  doc.LoadFromStream(*m);
}

std::string Save(TRptXMLDocument& doc) {
  TMemoryStream m;
  doc.SaveToStream(m);
  return Contents(m);
}

// Every format fault must surface as this one exception with the message "Invalid file format"; a
// load that succeeds fails the test, and any other exception type escapes and fails it too.
void ExpectInvalid(const std::string& s) {
  TRptXMLDocument doc;
  try {
    Load(doc, s);
    ADD_FAILURE() << "loaded: " << s.substr(0, 200);
  } catch (const TRptInvalidXMLException& e) {
    EXPECT_STREQ(e.what(), "Invalid file format");
  }
}

TEST(XMLReaderTest, MalformedDocumentsAreInvalid) {
  // Cases without a note: blanks only, and a document ending in whitespace while the root is still
  // open.
  const std::string cases[] = {
      "",                                    // empty stream
      "   ",
      "<root/>",                             // first tag is not the header
      kHeader,                               // no top element
      kHeader + "</a>",                      // an end tag instead of it
      kHeader + "<a x=\"1\" <b/>",           // '<' inside a tag
      kHeader + "<a><b x=\"1\"",             // ends inside a tag
      kHeader + "<a><b></a>",                // end tag of another element
      kHeader + "<a><b>",                    // ends between tags
      kHeader + "<a><b/>  ",
      kHeader + "<a><!-- never closed",      // ends inside a comment
      kHeader + "<a><!-- c --->",            // three dashes do not close
  };
  for (const auto& s : cases) ExpectInvalid(s);
}

TEST(XMLReaderTest, ElementsReadBeforeAnErrorStay) {
  TRptXMLDocument doc;
  // A failed load keeps elements finished before the fault: a stays, but b, whose end was never
  // read, is dropped.
  EXPECT_THROW(Load(doc, kHeader + "<a><b>"), TRptInvalidXMLException);
  EXPECT_EQ(doc.Root()->Name(), "a");
  ASSERT_EQ(doc.Root()->Count(), 0);  // b was not complete
  // The second load replaces the first tree; b closed itself and stays, while c, cut short by a
  // wrong end tag, does not.
  EXPECT_THROW(Load(doc, kHeader + "<a><b/><c></a>"), TRptInvalidXMLException);
  ASSERT_EQ(doc.Root()->Count(), 1);
  EXPECT_EQ(doc.Root()->Items(0)->Name(), "b");
}

TEST(XMLReaderTest, ElementForms) {
  TRptXMLDocument doc;
  // End tags match without regard to case or trailing blanks, and E5 keeps the spelling of its
  // start tag.
  Load(doc, kHeader + "<r><e1/><e2 A=\"1\" B=\"x\"/><e3 C=\"2\"></e3><e4>content</e4><E5></e5 ></r>");
  TRptXMLItem* r = doc.Root();
  ASSERT_EQ(r->Count(), 5);
  const char* names[] = {"e1", "e2", "e3", "e4", "E5"};
  // Attributes are kept as raw text after the name, without the leading space.
  const char* texts[] = {"", "A=\"1\" B=\"x\"", "C=\"2\"", "", ""};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r->Items(i)->Name(), names[i]);
    EXPECT_EQ(r->Items(i)->Text(), texts[i]);
    EXPECT_EQ(r->Items(i)->Count(), 0);
    EXPECT_EQ(r->Items(i)->Value(), "");  // character content is not read
  }
  EXPECT_EQ(r->Items(1)->GetProp("b"), "x");
}

TEST(XMLReaderTest, CommentsAreSkipped) {
  TRptXMLDocument doc;
  // "--->" does not end a comment, so "still <d/> comment" stays inside it up to the next "-->",
  // leaving only c and e as elements.
  Load(doc, kHeader + "<!-- head --><a><!-- <b/> --><c/><!-- x --->still <d/> comment--><e/></a>");
  ASSERT_EQ(doc.Root()->Count(), 2);
  EXPECT_EQ(doc.Root()->Items(0)->Name(), "c");
  EXPECT_EQ(doc.Root()->Items(1)->Name(), "e");
}

TEST(XMLReaderTest, OldFormatAttributesAreAnsi) {
  TRptXMLDocument doc;
  // In these cases only a version "1.0" header without the utf-8 encoding marks the old format,
  // whose single-byte attribute values are widened to UTF-8; a missing version or version "1"
  // reads as current.
  Load(doc, "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a T=\"caf\xE9 \x80\"/>");
  EXPECT_TRUE(doc.OldVersion());
  EXPECT_EQ(doc.Root()->GetProp("T"), "caf\xC3\xA9 \xE2\x82\xAC");
  Load(doc, kHeader + "<a T=\"caf\xC3\xA9\"/>");
  EXPECT_FALSE(doc.OldVersion());
  EXPECT_EQ(doc.Root()->GetProp("T"), "caf\xC3\xA9");
  // A header without a version is read as the current format.
  Load(doc, "<?xml?><a T=\"\xC3\xA9\"/>");
  EXPECT_FALSE(doc.OldVersion());
  EXPECT_EQ(doc.Root()->GetProp("T"), "\xC3\xA9");
  Load(doc, "<?xml version=\"1\"?><a/>");
  EXPECT_FALSE(doc.OldVersion());
}

TEST(XMLReaderTest, NamesAreAnsi) {
  TRptXMLDocument doc;
  // Names are taken as single-byte text and widened, and saving narrows them back, so the file's
  // bytes come out unchanged.
  Load(doc, kHeader + "<T\xC4nderung/>");
  EXPECT_EQ(doc.Root()->Name(), "T\xC3\x84nderung");
  EXPECT_EQ(Save(doc), kHeader + "<T\xC4nderung/>");
}

TEST(XMLReaderTest, NestingIsCapped) {
  auto nested = [](int depth) {
    std::string s = kHeader;
    for (int i = 0; i < depth; ++i) s += "<a>";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
  };
  TRptXMLDocument doc;
  // Exactly kMaxXMLDepth nested elements load; one more is a format error.
  EXPECT_NO_THROW(Load(doc, nested(kMaxXMLDepth)));
  ExpectInvalid(nested(kMaxXMLDepth + 1));
  // A long run of unclosed tags must also end in the ordinary format error.
  std::string hostile = kHeader;
  for (int i = 0; i < 200000; ++i) hostile += "<a>";
  ExpectInvalid(hostile);
}

TEST(XMLReaderTest, HugeAttributeValue) {
  // 8 << 20 is 8,388,608 bytes, all read back.
  std::string big(8 << 20, 'x');
  TRptXMLDocument doc;
  Load(doc, kHeader + "<a V=\"" + big + "\"/>");
  EXPECT_EQ(doc.Root()->GetProp("V").size(), big.size());
}

TEST(XMLReaderTest, StreamIsLeftBehindTheLastByteRead) {
  std::string s = kHeader + "<a><b/></a>TRAILER";
  auto m = MemStream(s);
  {
    TRptXMLReader reader(*m);
    reader.ReadHeader();
    TRptXMLItem item;
    reader.ReadRootItem(item);
  }
  // "TRAILER" is 7 bytes, so the reader must stop right after "</a>" without taking bytes past the
  // root's end.
  EXPECT_EQ(m->Position(), static_cast<int64_t>(s.size() - 7));
}

TEST(XMLWriterTest, IndentedAndFlatForms) {
  TRptXMLDocument doc;
  TRptXMLItem* r = doc.Root();
  r->SetName("r");
  r->SetProp("V", "1");
  TRptXMLItem* a = r->Add("a");
  a->Add("b")->SetText(" X=\"2\"");
  r->Add("c")->SetValue("1 < 2 & 3");
  doc.SetAutoIndent(true);
  // Indenting adds CRLF after the header and every line and two spaces per level; values escape <
  // and & as numeric references, while Text, already escaped attribute text, is written as it is.
  EXPECT_EQ(Save(doc), kHeader + "\r\n<r V=\"1\">\r\n  <a>\r\n    <b X=\"2\"/>\r\n  </a>\r\n"
                                  "  <c>1 &#60; 2 &#38; 3</c>\r\n</r>\r\n");
  doc.SetAutoIndent(false);
  EXPECT_EQ(Save(doc), kHeader + "<r V=\"1\"><a><b X=\"2\"/></a><c>1 &#60; 2 &#38; 3</c></r>");
}

TEST(XMLWriterTest, RefusesTreesTheReaderWouldRefuse) {
  TRptXMLDocument doc;
  TRptXMLItem* p = doc.Root();
  p->SetName("a");
  // The root plus kMaxXMLDepth nested children is one level deeper than the reader accepts, so the
  // writer refuses to produce a file that could not be read back.
  for (int i = 0; i < kMaxXMLDepth; ++i) p = p->Add("a");
  EXPECT_THROW(Save(doc), TRptInvalidXMLException);
}

// A tree with every feature of the format, as the serializer and the report
// pack build them.
void BuildSample(TRptXMLDocument& doc) {
  TRptXMLItem* r = doc.Root();
  r->SetName("TRptReport");
  r->SetText(" Version=\"1.0.0\" ScriptText.Text=\"begin&#13;&#10;&#13;&#10;end.\"");
  TRptXMLItem* page = r->Add("TRptReportPage");
  page->SetProp("Name", "Page1");
  page->SetProp("Caption", "caf\xC3\xA9 \xE2\x82\xAC \"q\" <&> \xF0\x9F\x98\x80");
  // As unloadable, the page and its three memos can be skipped by partial loading or moved to the
  // temp file.
  page->SetUnloadable(true);
  for (int i = 0; i < 3; ++i) {
    TRptXMLItem* m = page->Add("TRptMemoView");
    m->SetProp("Name", "Memo" + std::to_string(i));
    m->SetProp("Left", std::to_string(i * 10));
  }
  TRptXMLItem* band = r->Add("TRptBand");
  band->SetUnloadable(true);  // unloadable without children or text
  TRptXMLItem* data = r->Add("TRptDataPage");
  data->SetText("Name=\"Data\"");
  data->Add("\xC3\x84nderung")->SetUnloadable(true);
  data->Add("RptCustomData")->SetValue("x < y");
}

TEST(XMLDocumentTest, SavingALoadedDocumentGivesTheSameBytes) {
  for (bool indent : {true, false}) {
    for (bool partial : {false, true}) {
      TRptXMLDocument doc;
      BuildSample(doc);
      doc.SetAutoIndent(indent);
      std::string first = Save(doc);
      // Values are not read back, so compare a tree without them.
      doc.Root()->Items(2)->Items(1)->SetValue("");
      first = Save(doc);
      TRptXMLDocument again;
      // Partial loading leaves the page without its memos, yet saving copies its bytes from the
      // source, so both modes write the same output.
      again.LoadFromStream(MemStream(first), partial);
      again.SetAutoIndent(indent);
      EXPECT_EQ(Save(again), first) << indent << partial;
      EXPECT_EQ(again.Root()->Items(0)->Count(), partial ? 0 : 3);
    }
  }
}

TEST(XMLDocumentTest, PartialLoadingKeepsMarkedElementsOutside) {
  // ld="0" marks an unloadable element; partial loading skips the bodies of p and, within it, n.
  std::string s = kHeader + "<r> <p A=\"1\" ld=\"0\"><m/><n X=\"2\" ld=\"0\"><o/></n></p><e ld=\"0\"/><q/></r>";
  TRptXMLDocument doc;
  doc.LoadFromStream(MemStream(s), true);
  TRptXMLItem* p = doc.Root()->Items(0);
  // The marker leaves the Text of an element with a body, since Unloadable now carries it.
  EXPECT_EQ(p->Text(), "A=\"1\"");
  EXPECT_TRUE(p->Unloadable());
  EXPECT_FALSE(p->Loaded());
  EXPECT_EQ(p->Count(), 0);
  // Reading of p began right behind "<r>", before the space.
  EXPECT_EQ(p->Offset(), static_cast<int64_t>(kHeader.size() + 3));
  EXPECT_EQ(doc.Root()->Items(1)->Text(), "ld=\"0\"");  // empty elements keep the marker
  // Saving copies p from the source but loses the blank between "<r>" and "<p", as text between
  // elements is not kept.
  EXPECT_EQ(Save(doc), std::string(s).erase(kHeader.size() + 3, 1));
  // LoadItem reads p's body from its offset fully, so n comes back with o and still marked
  // unloadable.
  doc.LoadItem(*p);
  EXPECT_TRUE(p->Loaded());
  ASSERT_EQ(p->Count(), 2);
  EXPECT_EQ(p->Items(1)->Items(0)->Name(), "o");
  EXPECT_TRUE(p->Items(1)->Unloadable());
}

TEST(XMLDocumentTest, UnloadIntoAPrivateTempFileThatGoesAway) {
  test::TempDir dir;
  std::string tempName;
  std::string before;
  {
    TRptXMLDocument doc;
    // The temp file must be made in this directory, named with the prefix quire-xml-, with mode
    // 0600.
    doc.SetTempDir(dir.Path().string());
    BuildSample(doc);
    before = Save(doc);
    TRptXMLItem* page = doc.Root()->Items(0);
    doc.UnloadItem(*page);
    EXPECT_FALSE(page->Loaded());
    EXPECT_EQ(page->Count(), 0);
    tempName = doc.TempFile();
    ASSERT_FALSE(tempName.empty());
    EXPECT_EQ(std::filesystem::path(tempName).parent_path(), dir.Path());
    EXPECT_EQ(std::filesystem::path(tempName).filename().string().substr(0, 10), "quire-xml-");
    struct stat st;
    ASSERT_EQ(stat(tempName.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The page is copied back from the temp file, so the bytes match the save before unloading and
    // the page stays unloaded.
    EXPECT_EQ(Save(doc), before);  // written from the temp file
    EXPECT_FALSE(page->Loaded());
    doc.LoadItem(*page);
    EXPECT_EQ(page->Count(), 3);
    doc.UnloadItem(*page);
    // Clear deletes the temp file; the next unload makes a new one, deleted in turn when the
    // document is destroyed.
    doc.Clear();
    EXPECT_FALSE(std::filesystem::exists(tempName));
    BuildSample(doc);
    doc.UnloadItem(*doc.Root()->Items(0));
    tempName = doc.TempFile();
    EXPECT_TRUE(std::filesystem::exists(tempName));
  }
  EXPECT_FALSE(std::filesystem::exists(tempName));
}

TEST(XMLDocumentTest, UnloadWhilePartiallyLoadedKeepsBothSources) {
  TRptXMLDocument src;
  BuildSample(src);
  src.Root()->Items(2)->Items(1)->SetValue("");
  std::string text = Save(src);
  TRptXMLDocument doc;
  // The page stays in the source stream while data goes to the temp file, so the save draws on two
  // sources.
  doc.LoadFromStream(MemStream(text), true);
  TRptXMLItem* page = doc.Root()->Items(0);  // unloaded from the source
  TRptXMLItem* data = doc.Root()->Items(2);
  data->SetUnloadable(true);
  doc.UnloadItem(*data);  // into the temp file
  // The data page comes from the temp file with ld="0" added to its start tag; everything else
  // matches the source text.
  EXPECT_EQ(Save(doc), text.substr(0, text.find("<TRptDataPage")) +
                           "<TRptDataPage Name=\"Data\" ld=\"0\">" +
                           text.substr(text.find('>', text.find("<TRptDataPage")) + 1));
  doc.LoadItem(*page);
  doc.LoadItem(*data);
  EXPECT_EQ(page->Count(), 3);
  EXPECT_EQ(data->Count(), 2);
}

TEST(XMLDocumentTest, FileRoundTrip) {
  test::TempDir dir;
  std::string name = (dir / "t.qrt").string();
  TRptXMLDocument doc;
  BuildSample(doc);
  doc.Root()->Items(2)->Items(1)->SetValue("");
  doc.SetAutoIndent(true);
  // The save writes a .tmp name first and renames it, so no .tmp remains.
  doc.SaveToFile(name);
  EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
  std::string saved = Save(doc);
  auto bytes = test::ReadFileBytes(name);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), saved);
  // The reloaded document is partial: the marked page came from the file.
  EXPECT_FALSE(doc.Root()->Items(0)->Loaded());
  TRptXMLDocument again;
  again.LoadFromFile(name);
  again.SetAutoIndent(true);
  // This save replaces the very file the document was partly loaded from and must still give the
  // same bytes.
  again.SaveToFile(name);
  bytes = test::ReadFileBytes(name);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), saved);
}

TEST(XMLDocumentTest, FailedSaveLeavesTheFileAsItWas) {
  test::TempDir dir;
  std::string name = (dir / "t.qrt").string();
  test::WriteFileBytes(name, {'o', 'l', 'd'});
  // A directory on the .tmp name makes the save fail, and the existing file keeps its old bytes.
  std::filesystem::create_directory(name + ".tmp");  // the temp name is taken
  TRptXMLDocument doc;
  BuildSample(doc);
  EXPECT_THROW(doc.SaveToFile(name), Exception);
  EXPECT_EQ(test::ReadFileBytes(name), (std::vector<uint8_t>{'o', 'l', 'd'}));
  std::filesystem::remove(name + ".tmp");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory(dir / "sub" / "x");
  std::filesystem::path blocked = dir / "sub";
  // The final rename cannot replace a non-empty directory, and the failed save removes its .tmp
  // file.
  EXPECT_THROW(doc.SaveToFile(blocked.string()), Exception);  // rename over a directory
  EXPECT_FALSE(std::filesystem::exists(blocked.string() + ".tmp"));
}

// Counts open descriptors through /proc, so it needs /proc; the iterator's own descriptor adds the
// same one to every count.
int OpenDescriptors() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

TEST(XMLDocumentTest, AFileThatFailsToParseIsClosed) {
  test::TempDir dir;
  std::string name = (dir / "bad.qrt").string();
  std::string bad = kHeader + "<a><b>";
  test::WriteFileBytes(name, std::vector<uint8_t>(bad.begin(), bad.end()));
  int before = OpenDescriptors();
  {
    TRptXMLDocument doc;
    EXPECT_THROW(doc.LoadFromFile(name), TRptInvalidXMLException);
    // Equal counts show the file was closed even though parsing threw.
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(doc.Root()->Name(), "a");  // what was read stays
  }
}

TEST(XMLDocumentTest, MissingFileRaisesOpenError) {
  TRptXMLDocument doc;
  // A missing file fails with an open error, not the format error.
  EXPECT_THROW(doc.LoadFromFile("/nonexistent/dir/t.qrt"), EFOpenError);
}

}  // namespace
}  // namespace quire
