// Template load and save of the report component: round trips, tolerance,
// options a template cannot change, passwords, safe saving, deferred loads
// and the designer gate.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "report/rpt_db_dataset.h"
#include "report/rpt_report.h"
#include "report/rpt_sample.h"
#include "report/xml_document.h"
#include "report/xml_text.h"
#include "support/test_support.h"

namespace quire {
namespace {

namespace fs = std::filesystem;

// Copies every byte of the stream, whatever its current position is.
std::string ToString(TMemoryStream& S) { return std::string(reinterpret_cast<const char*>(S.Memory()), S.Size()); }

// Replaces the stream's contents with the text and rewinds, so the next read starts at the first
// byte.
void FromString(TMemoryStream& S, const std::string& Text) {
  S.Clear();
  S.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
  S.SetPosition(0);
}

// Binary mode keeps the templates' CRLF line ends unchanged in both directions.
std::string ReadFile(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& P, const std::string& Text) {
  std::ofstream f(P, std::ios::binary);
  f << Text;
}

// A stand-in for the desktop tool's form: the report, the bridge it refers
// to, and a capture of every error text shown.
class ReportIO : public ::testing::Test {
protected:
  // The bridge is inserted into the form before the report, and both are owned by the form. Every
  // error the report shows is recorded in shown, and its caption is checked.
  ReportIO() {
    form.SetName("Form1");
    bridge = static_cast<TRptDBDataset*>(form.InsertComponent(std::make_unique<TRptDBDataset>(&form)));
    SetupSampleBridge(*bridge);
    report = static_cast<TRptReport*>(form.InsertComponent(std::make_unique<TRptReport>(&form)));
    report->SetName("rptReport1");
    ApplyMainFormReportSettings(*report);
    report->OnShowError = [this](const std::string& Text, const std::string& Caption) {
      shown.push_back(Text);
      EXPECT_EQ(Caption, kRptErrorCaption);
    };
  }

  std::string Save() {
    TMemoryStream s;
    report->SaveToStream(s);
    return ToString(s);
  }

  void Load(const std::string& Text) {
    TMemoryStream s;
    FromString(s, Text);
    report->LoadFromStream(s);
  }

  // Builds the sample report, captures its saved text, then applies the main-form settings again
  // before returning the text.
  std::string SampleText() {
    BuildSampleReport(*report, *bridge);
    std::string text = Save();
    ApplyMainFormReportSettings(*report);
    return text;
  }

  // Prefixes a body with the XML declaration and CRLF that saved templates start with.
  static std::string Doc(const std::string& Body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n" + Body;
  }

  TComponent form;
  TRptDBDataset* bridge = nullptr;
  TRptReport* report = nullptr;
  std::vector<std::string> shown;
};

// --- Round trips --------------------------------------------------------------

TEST_F(ReportIO, ShippedSampleSavesBackByteForByte) {
  // The shipped template must load with no errors and save back byte for byte. The second check
  // ties the shipped file, the sample generator and the writer to one another.
  const fs::path file = test::SourceDir() / "data" / "test.qrt";
  ASSERT_TRUE(fs::exists(file));
  const std::string original = ReadFile(file);
  ASSERT_TRUE(report->LoadFromFile(file.string(), true));
  EXPECT_TRUE(report->Errors().empty());
  EXPECT_EQ(Save(), original);
  // The sample is what the generator writes today.
  EXPECT_EQ(SampleText(), original);
}

TEST_F(ReportIO, SampleLoadsWithItsReferencesResolved) {
  Load(SampleText());
  ASSERT_TRUE(shown.empty());
  // Two objects: the data page "Data" first, then the report page.
  ASSERT_EQ(report->ObjectCount(), 2);
  EXPECT_EQ(report->Objects(0)->Name(), "Data");
  auto* data = dynamic_cast<TRptMasterData*>(report->FindObject("MasterData1"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->DataSet(), bridge);
  auto* memo = dynamic_cast<TRptMemoView*>(report->FindObject("Memo8"));
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->GetText(), "[rptDBDataset1.\"NAME\"]");
  EXPECT_EQ(memo->DataSet(), bridge);
  EXPECT_EQ(report->FindDataSet("rptDBDataset1"), bridge);
}

// A save with SaveDefaultValues spells out defaults such as WordWrap. Loading that verbose text
// and saving normally must give the plain text back, so spelled-out defaults change nothing.
TEST_F(ReportIO, DefaultsSpelledOutLoadToTheSameObjects) {
  const std::string plain = SampleText();
  BuildSampleReport(*report, *bridge);
  TMemoryStream all;
  report->SaveToStream(all, true, /*SaveDefaultValues=*/true);
  const std::string verbose = ToString(all);
  ASSERT_NE(verbose, plain);
  ASSERT_NE(verbose.find("WordWrap=\"True\""), std::string::npos);
  Load(verbose);
  EXPECT_TRUE(report->Errors().empty());
  EXPECT_EQ(Save(), plain);
}

// Each element's attributes are reversed by walking the tree with an explicit stack. Each item's
// Text holds them as space-separated name="value" pairs.
TEST_F(ReportIO, AttributesInAnotherOrderLoadToTheSameObjects) {
  const std::string plain = SampleText();
  // Reverse the attributes of every element.
  TRptXMLDocument doc;
  TMemoryStream in;
  FromString(in, plain);
  doc.LoadFromStream(in);
  std::vector<TRptXMLItem*> work{doc.Root()};
  while (!work.empty()) {
    TRptXMLItem* item = work.back();
    work.pop_back();
    std::vector<std::string> attrs;
    const std::string& t = item->Text();
    size_t p = 0;
    // Each attribute runs from its first non-space character to the quote that closes the value
    // after `="`. For example, ` A="1" B="2"` splits into `A="1"` and `B="2"` and is rebuilt as
    // `B="2" A="1"`. This splitting needs values without raw quotes.
    while ((p = t.find_first_not_of(' ', p)) != std::string::npos) {
      size_t close = t.find('"', t.find("=\"", p) + 2);
      attrs.push_back(t.substr(p, close + 1 - p));
      p = close + 1;
    }
    std::string reversed;
    for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) reversed += (reversed.empty() ? "" : " ") + *it;
    item->SetText(reversed);
    for (int i = 0; i < item->Count(); ++i) work.push_back(item->Items(i));
  }
  TMemoryStream out;
  doc.SaveToStream(out);
  // Confirms the reversal really changed the text, so the equality check at the end is not
  // trivially true.
  ASSERT_NE(ToString(out), plain);
  out.SetPosition(0);
  report->LoadFromStream(out);
  EXPECT_TRUE(report->Errors().empty());
  EXPECT_EQ(Save(), plain);
}

// The main-form report has no Name attribute on its root and no Datasets element, and it omits
// ShowProgress and StoreInDFM.
TEST_F(ReportIO, MainFormReportIsWrittenAsExpected) {
  const std::string text = Save();
  TRptXMLDocument doc;
  TMemoryStream in;
  FromString(in, text);
  doc.LoadFromStream(in);
  TRptXMLItem* root = doc.Root();
  EXPECT_EQ(root->Name(), "TRptReport");
  EXPECT_FALSE(root->PropExists("Name"));
  // Version is the first attribute exactly when its position equals that of the first non-space
  // character.
  EXPECT_EQ(root->Text().find("Version=\"1.0.0\""), root->Text().find_first_not_of(' ')) << root->Text();
  EXPECT_EQ(root->GetProp("DotMatrixReport"), "False");
  EXPECT_EQ(root->GetProp("PreviewOptions.Zoom"), "1");
  EXPECT_EQ(root->GetProp("ReportOptions.CreateDate"), "45240.339195706");
  EXPECT_EQ(root->GetProp("ScriptText.Text"), "begin\r\n\r\nend.");
  EXPECT_FALSE(root->PropExists("ShowProgress"));
  EXPECT_FALSE(root->PropExists("StoreInDFM"));
  EXPECT_EQ(root->Find("Datasets"), -1);
  ASSERT_EQ(root->Count(), 2);
  EXPECT_EQ(root->Items(0)->Name(), "TRptDataPage");
  EXPECT_EQ(root->Items(0)->GetProp("Name"), "Data");
  TRptXMLItem* page = root->Items(1);
  EXPECT_EQ(page->GetProp("Name"), "Page1");
  for (const char* p : {"HGuides.Text", "VGuides.Text"}) EXPECT_TRUE(page->PropExists(p)) << p;
  EXPECT_EQ(page->GetProp("PaperWidth"), "104");
  EXPECT_EQ(page->GetProp("PaperHeight"), "152");
  EXPECT_EQ(page->GetProp("PaperSize"), "256");
  EXPECT_EQ(page->GetProp("LeftMargin"), "10");
  EXPECT_EQ(page->GetProp("ColumnWidth"), "0");
  // The guide lists are written before the paper size attributes.
  EXPECT_LT(page->Text().find("HGuides.Text"), page->Text().find("PaperWidth"));
}

// --- Tolerance ------------------------------------------------------------------

TEST_F(ReportIO, UnknownClassesAndBadValuesLoadTheRestAndShowEachMessageOnce) {
  // An unknown element is skipped together with its children, so "Inner" is never created. The
  // unknown class is recorded once even though it appears twice. The bad Left and the bad HAlign
  // are each recorded while the memo's other attributes still apply. All three errors reach the
  // handler as one message.
  Load(Doc("<TRptReport>"
           "<TRptReportPage Name=\"Page1\">"
           "<TRptNoSuchBand Name=\"X1\"><TRptMemoView Name=\"Inner\"/></TRptNoSuchBand>"
           "<TRptNoSuchBand Name=\"X2\"/>"
           "<TRptMemoView Name=\"Memo1\" Left=\"abc\" Top=\"5\" HAlign=\"haNowhere\" Text=\"ok\"/>"
           "</TRptReportPage></TRptReport>"));
  EXPECT_FALSE(report->LoadFailed());
  ASSERT_EQ(shown.size(), 1u);
  const std::string& text = shown[0];
  // rfind starting at position 0 matches only at the start, so this checks that the message begins
  // with the errors heading and a CRLF.
  EXPECT_EQ(text.rfind(std::string(kRptErrorsText) + "\r\n", 0), 0u);
  EXPECT_EQ(report->Errors().count(std::string(kRptCantFindClassText) + " TRptNoSuchBand"), 1u);
  EXPECT_EQ(report->Errors().size(), 3u);  // the class once, the bad float, the bad enumeration
  size_t n = 0;
  for (size_t p = 0; (p = text.find("TRptNoSuchBand", p)) != std::string::npos; ++p) ++n;
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(report->FindObject("Inner"), nullptr);
  auto* memo = dynamic_cast<TRptMemoView*>(report->FindObject("Memo1"));
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->Top(), 5);
  EXPECT_EQ(memo->GetText(), "ok");
}

// TRptFont is not a report component, so it is reported as an unknown class. The band's DataSet
// names a page, which is rejected and recorded as the second error. The memo's name resolves to
// the form's bridge.
TEST_F(ReportIO, OnlyReportComponentsAreCreatedAndReferencesAreTypeChecked) {
  Load(Doc("<TRptReport>"
           "<TRptReportPage Name=\"Page1\">"
           "<TRptFont Name=\"NotAComponent\"/>"
           "<TRptMasterData Name=\"MasterData1\" DataSet=\"Page1\"/>"
           "<TRptMemoView Name=\"Memo1\" DataSet=\"rptDBDataset1\"/>"
           "</TRptReportPage></TRptReport>"));
  EXPECT_EQ(report->Errors().count(std::string(kRptCantFindClassText) + " TRptFont"), 1u);
  auto* band = dynamic_cast<TRptMasterData*>(report->FindObject("MasterData1"));
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->DataSet(), nullptr);  // a page is not a dataset
  EXPECT_EQ(report->Errors().size(), 2u);
  auto* memo = dynamic_cast<TRptMemoView*>(report->FindObject("Memo1"));
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->DataSet(), bridge);
}

// Unclosed elements fail the whole load: StreamLoaded stays false, and "Invalid file format" is
// both recorded and shown.
TEST_F(ReportIO, MalformedTemplateFailsTheLoadAndShowsTheError) {
  Load(Doc("<TRptReport><TRptReportPage Name=\"Page1\">"));
  EXPECT_TRUE(report->LoadFailed());
  EXPECT_FALSE(report->StreamLoaded());
  EXPECT_EQ(report->Errors().count("Invalid file format"), 1u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Invalid file format"), std::string::npos);
}

// A parse failure makes LoadFromFile return false, and a read through ProcessIOTransport with a
// file transport also returns false.
TEST_F(ReportIO, LoadFromFileReportsAFailedLoad) {
  test::TempDir dir;
  WriteFile(dir / "bad.qrt", "<?xml version=\"1.0\"?><TRptReport><oops");
  EXPECT_FALSE(report->LoadFromFile((dir / "bad.qrt").string(), true));
  EXPECT_TRUE(report->LoadFailed());
  TRptIOTransportFile t;
  EXPECT_FALSE(report->ProcessIOTransport(&t, (dir / "bad.qrt").string(), faRead));
}

// With false, a missing file makes LoadFromFile return false with nothing shown, and it leaves the
// report empty with the default script text. With true it throws EFOpenError, and FileName still
// holds the missing path.
TEST_F(ReportIO, MissingFile) {
  test::TempDir dir;
  const std::string missing = (dir / "missing.qrt").string();
  EXPECT_FALSE(report->LoadFromFile(missing, false));
  EXPECT_EQ(report->ObjectCount(), 0);
  EXPECT_EQ(report->ScriptText()->Text(), "begin\r\n\r\nend.\r\n");
  EXPECT_TRUE(shown.empty());
  ApplyMainFormReportSettings(*report);
  EXPECT_THROW(report->LoadFromFile(missing, true), EFOpenError);
  EXPECT_EQ(report->ObjectCount(), 0);
  EXPECT_EQ(report->FileName(), missing);
}

// A template with no data page gets one inserted at index 0, named "Data". When a page already
// uses that name, the inserted page becomes "Data1".
TEST_F(ReportIO, TemplateWithoutDataPageGetsOneFirst) {
  Load(Doc("<TRptReport><TRptReportPage Name=\"Page1\"/></TRptReport>"));
  ASSERT_EQ(report->ObjectCount(), 2);
  EXPECT_TRUE(report->Objects(0)->Is<TRptDataPage>());
  EXPECT_EQ(report->Objects(0)->Name(), "Data");
  EXPECT_EQ(report->Objects(1)->Name(), "Page1");

  Load(Doc("<TRptReport><TRptReportPage Name=\"Data\"/></TRptReport>"));
  ASSERT_EQ(report->ObjectCount(), 2);
  EXPECT_TRUE(report->Objects(0)->Is<TRptDataPage>());
  EXPECT_EQ(report->Objects(0)->Name(), "Data1");
  EXPECT_EQ(report->Objects(1)->Name(), "Data");
}

// --- What a template may change ------------------------------------------------------

TEST_F(ReportIO, TemplateChangesOnlyItsOwnOptions) {
  // These values are set before the load. Afterwards MaxMemSize, Zoom, IniFile, ShowProgress,
  // StoreInDFM and DesignInfo keep them even though the template sets them. DoublePass and the
  // outline options take the template's values, and PrintIfEmpty, which the template omits, reads
  // true again.
  report->EngineOptions()->SetMaxMemSize(77);
  report->EngineOptions()->SetPrintIfEmpty(false);
  report->PreviewOptions()->SetZoom(2.5);
  report->SetIniFile("\\Software\\Mine");
  report->SetShowProgress(false);
  report->SetStoreInDFM(true);
  // Two 16-bit values packed into one int: 272 in the low half and 144 in the high half, 9437456
  // in all.
  report->SetDesignInfo(272 | (144 << 16));
  Load(Doc("<TRptReport IniFile=\"x.ini\" ShowProgress=\"True\" StoreInDFM=\"False\" "
           "EngineOptions.MaxMemSize=\"5\" EngineOptions.DoublePass=\"True\" "
           "PreviewOptions.Zoom=\"0.5\" PreviewOptions.OutlineVisible=\"True\" PreviewOptions.OutlineWidth=\"77\">"
           "<TRptDataPage Name=\"Data\"/></TRptReport>"));
  EXPECT_TRUE(report->Errors().empty());
  EXPECT_EQ(report->EngineOptions()->MaxMemSize(), 77);
  EXPECT_TRUE(report->EngineOptions()->DoublePass());
  EXPECT_TRUE(report->EngineOptions()->PrintIfEmpty());  // left out: true
  EXPECT_EQ(report->PreviewOptions()->Zoom(), 2.5);
  EXPECT_TRUE(report->PreviewOptions()->OutlineVisible());
  EXPECT_EQ(report->PreviewOptions()->OutlineWidth(), 77);
  EXPECT_EQ(report->IniFile(), "\\Software\\Mine");
  EXPECT_FALSE(report->ShowProgress());
  EXPECT_TRUE(report->StoreInDFM());
  EXPECT_EQ(report->DesignInfo(), 272 | (144 << 16));
}

// simSilent records the unknown class without showing anything; simReThrow makes the load throw
// instead.
TEST_F(ReportIO, SilentModes) {
  const std::string bad = Doc("<TRptReport><TRptNoSuch/></TRptReport>");
  report->EngineOptions()->SetSilentMode(simSilent);
  Load(bad);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(report->Errors().size(), 1u);
  report->EngineOptions()->SetSilentMode(simReThrow);
  EXPECT_THROW(Load(bad), Exception);
}

// In info mode only the report options are read and the object list ends up empty. The
// description's "&#13;&#10;" decodes to CRLF, giving two lines.
TEST_F(ReportIO, InfoOnlyLoadKeepsTheDescriptionAndClearsTheReport) {
  report->ReportOptions()->SetInfo(true);
  Load(Doc("<TRptReport ReportOptions.Author=\"Someone\" ReportOptions.Description.Text=\"a&#13;&#10;b\">"
           "<TRptReportPage Name=\"Page1\"/></TRptReport>"));
  EXPECT_EQ(report->ObjectCount(), 0);
  EXPECT_EQ(report->ReportOptions()->Author(), "Someone");
  EXPECT_EQ(report->ReportOptions()->Description()->Count(), 2);
}

// --- Passwords -------------------------------------------------------------------------

TEST_F(ReportIO, PasswordIsScrambledAndAskedForOnLoad) {
  // Saving writes the scrambled form but leaves the in-memory password in clear text.
  report->ReportOptions()->SetPassword("secret");
  const std::string text = Save();
  EXPECT_EQ(report->ReportOptions()->Password(), "secret");
  // Every character lowered by 10: s e c r e t -> i [ Y h [ j
  EXPECT_NE(text.find(" ReportOptions.Password=\"i[Yh[j\""), std::string::npos);

  // Loading clears the report (the previous password included), so the
  // password is asked for; the right answer opens the template.
  int asked = 0;
  report->OnPasswordDialog = [&](std::string& pw) {
    ++asked;
    pw = "secret";
    return true;
  };
  Load(text);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(report->LoadFailed());
  EXPECT_EQ(report->ReportOptions()->Password(), "secret");
  EXPECT_EQ(report->ObjectCount(), 2);
  // After a successful answer, PrevPassword holds the password that opened the template.
  EXPECT_EQ(report->ReportOptions()->PrevPassword(), "secret");

  // A wrong answer leaves the report empty with the message shown.
  report->OnPasswordDialog = [](std::string& pw) {
    pw = "Secret";
    return true;
  };
  Load(text);
  EXPECT_EQ(report->ObjectCount(), 0);
  EXPECT_TRUE(report->LoadFailed());
  EXPECT_EQ(report->Errors().count(kRptInvalidPasswordText), 1u);
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().find(kRptInvalidPasswordText), std::string::npos);

  // The hidden password opens it without asking.
  report->OnPasswordDialog = nullptr;
  // With no dialog set, the hidden password alone must open the template.
  report->ReportOptions()->SetHiddenPassword("secret");
  Load(text);
  EXPECT_FALSE(report->LoadFailed());
  EXPECT_EQ(report->ObjectCount(), 2);
}

// An empty password writes no Password attribute, and loading never calls the dialog.
TEST_F(ReportIO, EmptyPasswordIsNotWrittenNorAsked) {
  const std::string text = Save();
  EXPECT_EQ(text.find("Password"), std::string::npos);
  report->OnPasswordDialog = [](std::string&) -> bool {
    ADD_FAILURE() << "asked";
    return false;
  };
  Load(text);
  EXPECT_FALSE(report->LoadFailed());
}

// U+E000 scrambles to the lone low surrogate U+DFF6, saved as the reference &#57334;. U+D7FF
// becomes U+D7F5, which is not a surrogate. For U+1F600, D83D and DE00 become D833 and DDF6, which
// is still a valid pair.
TEST_F(ReportIO, PasswordsThatScrambleIntoLoneSurrogatesSurvive) {
  // U+E000..U+E009 lowered by 10 are low surrogates, U+D80A.. high ones;
  // a pair that stays a pair and plain text around them.
  const std::string password = "a\xEE\x80\x80z\xED\x9F\xBF\xF0\x9F\x98\x80!";  // a U+E000 z U+D7FF U+1F600 !
  report->ReportOptions()->SetPassword(password);
  const std::string text = Save();
  // The file is valid UTF-8 and carries the lone surrogate as a reference.
  EXPECT_EQ(text.find("\xED\xA0"), std::string::npos);
  EXPECT_EQ(text.find("\xED\xBF"), std::string::npos);
  EXPECT_NE(text.find("&#57334;"), std::string::npos);  // U+E000 - 10 = U+DFF6
  // With the previous password cleared, this load depends on the hidden password, since no dialog
  // is set.
  report->ReportOptions()->SetPrevPassword("");
  report->ReportOptions()->SetHiddenPassword(password);
  Load(text);
  EXPECT_FALSE(report->LoadFailed());
  EXPECT_EQ(report->ReportOptions()->Password(), password);
  EXPECT_EQ(report->ObjectCount(), 2);
}

// --- Saving -------------------------------------------------------------------------------

TEST_F(ReportIO, SaveToFileReplacesTheFileOnlyWhenComplete) {
  // A save that throws partway leaves the old file unchanged and no extra file in the directory. A
  // save that completes replaces the file, keeps its 0640 permissions and still leaves exactly one
  // entry.
  test::TempDir dir;
  const fs::path file = dir / "test.qrt";
  WriteFile(file, "old contents");
  ::chmod(file.c_str(), 0640);
  report->OnSaveCustomData = [](TRptXMLItem&) { throw EStreamError("Stream write error"); };
  EXPECT_THROW(report->SaveToFile(file.string()), EStreamError);
  EXPECT_EQ(ReadFile(file), "old contents");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

  report->OnSaveCustomData = nullptr;
  report->SaveToFile(file.string());
  EXPECT_EQ(ReadFile(file), Save());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ReportIO, SaveToFileReportsAFailedRenameAndLeavesNoTempFile) {
  test::TempDir dir;
  // When the target is a directory, the final rename fails with EStreamError, the directory
  // survives and no temporary file remains. A missing parent directory fails earlier, with
  // EFOpenError.
  fs::create_directory(dir / "test.qrt");  // a directory cannot be replaced by a file
  EXPECT_THROW(report->SaveToFile((dir / "test.qrt").string()), EStreamError);
  EXPECT_TRUE(fs::is_directory(dir / "test.qrt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
  EXPECT_THROW(report->SaveToFile((dir / "no" / "such" / "dir.qrt").string()), EFOpenError);
}

TEST_F(ReportIO, SavedFileLoadsBack) {
  test::TempDir dir;
  BuildSampleReport(*report, *bridge);
  const std::string expected = Save();
  report->SaveToFile((dir / "a.qrt").string());
  EXPECT_TRUE(report->LoadFromFile((dir / "a.qrt").string(), true));
  EXPECT_EQ(Save(), expected);
  // Reloading through the report's own file name.
  EXPECT_TRUE(report->LoadFromFile(report->FileName(), true));
  EXPECT_EQ(Save(), expected);
}

// --- Deferred loads ------------------------------------------------------------------------

TEST_F(ReportIO, LoadsWhileBusyWaitAndTheLastOfAKindWins) {
  test::TempDir dir;
  const std::string first = Doc("<TRptReport><TRptReportPage Name=\"First\"/></TRptReport>");
  const std::string second = Doc("<TRptReport><TRptReportPage Name=\"Second\"/></TRptReport>");
  WriteFile(dir / "1.qrt", first);
  WriteFile(dir / "2.qrt", second);
  // While preparing, each LoadFromFile returns false and only queues a load. The second load
  // replaces the first, so one command remains, and FinishPreparing runs it.
  report->SetPreparing(true);
  EXPECT_FALSE(report->LoadFromFile((dir / "1.qrt").string(), true));
  EXPECT_FALSE(report->LoadFromFile((dir / "2.qrt").string(), true));
  EXPECT_EQ(report->CommandManager().Count(), 1);
  EXPECT_NE(report->FindObject("Page1"), nullptr);  // untouched
  report->FinishPreparing();
  EXPECT_EQ(report->CommandManager().Count(), 0);
  EXPECT_NE(report->FindObject("Second"), nullptr);
  EXPECT_EQ(report->FindObject("First"), nullptr);
}

TEST_F(ReportIO, DeferredStreamLoadCopiesTheRestOfTheStream) {
  const std::string text = Doc("<TRptReport><TRptReportPage Name=\"Streamed\"/></TRptReport>");
  auto stream = std::make_unique<TMemoryStream>();
  FromString(*stream, "junk" + text);
  // The deferred load copies the stream from its current position, past "junk", to the end. That
  // copy is why the stream can be freed before the command runs.
  stream->SetPosition(4);
  report->SetEngineRunning(true);
  report->LoadFromStream(*stream);
  stream.reset();  // the command has its own copy
  report->SetEngineRunning(false);
  EXPECT_EQ(report->FindObject("Streamed"), nullptr);
  report->FinishPreparing();
  EXPECT_NE(report->FindObject("Streamed"), nullptr);
}

TEST(DelayedCommands, ManagerRunsInClassNameOrderAndIgnoresAddsWhileRunning) {
  struct Cmd : IRptDelayedCommand {
    std::string name;
    std::vector<std::string>* log;
    TRptDelayedCommandManager* mgr;
    Cmd(std::string n, std::vector<std::string>* l, TRptDelayedCommandManager* m) : name(std::move(n)), log(l), mgr(m) {}
    std::string ClassName() const override { return name; }
    void Run() override {
      log->push_back(name);
      mgr->AddCommand(std::make_shared<Cmd>("Late", log, mgr));
    }
  };
  TRptDelayedCommandManager m;
  std::vector<std::string> log;
  // Commands run in ClassName order, so A runs before B. Each Run adds "Late" while the manager is
  // running, and those adds are dropped, leaving the count at 0.
  m.AddCommand(std::make_shared<Cmd>("B", &log, &m));
  m.AddCommand(std::make_shared<Cmd>("A", &log, &m));
  m.RunAll();
  EXPECT_EQ(log, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(m.Count(), 0);
  EXPECT_FALSE(m.IsRunning());
}

// --- Designer -----------------------------------------------------------------------------------

TEST_F(ReportIO, DesignReportNeedsADesignerAndASuccessfulLoad) {
  // Without a designer hook, DesignReport throws kRptNoDesignerText. With a hook, DesignerOpen is
  // true during the call, a nested DesignReport does nothing, and the flag is cleared afterwards.
  SetRptDesignerHook(nullptr);
  try {
    report->DesignReport(true, false);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), kRptNoDesignerText);
  }
  int opened = 0;
  SetRptDesignerHook([&](TRptReport& r, bool Modal, bool MDIChild) {
    ++opened;
    EXPECT_EQ(&r, report);
    EXPECT_TRUE(Modal);
    EXPECT_FALSE(MDIChild);
    EXPECT_TRUE(r.DesignerOpen());
    r.DesignReport(true, false);  // already open: nothing
  });
  report->DesignReport(true, false);
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(report->DesignerOpen());

  // After a failed load, DesignReport throws without calling the hook.
  Load(Doc("<TRptReport><broken"));
  EXPECT_THROW(report->DesignReport(true, false), Exception);
  EXPECT_EQ(opened, 1);
  // The hook is global, so it is reset to keep it from reaching later tests.
  SetRptDesignerHook(nullptr);
}

}  // namespace
}  // namespace quire
