// quire-report: the sample as PDF read back by pdftotext (poppler-utils),
// the layout listing, and bad input.
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/dataset/dbf_table.h"
#include "report/render/rpt_memo_text.h"
#include "report/rpt_db_dataset.h"
#include "report/rpt_sample.h"
#include "support/test_support.h"

namespace quire {

namespace fs = std::filesystem;

namespace {

test::ToolResult RunReport(const std::string& Args) {
  std::string out;
  const int status = test::RunCommand(test::ShellQuote(QUIRE_REPORT_TOOL) + " " + Args + " 2>&1", &out);
  return {status, out};
}

// Without blanks and hyphens: pdftotext joins a word hyphenated at a line
// end, as a wrapped "Ole-Johan" is.
std::string WithoutBlanks(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != '-') out += c;
  return out;
}

// Every record's values as a plain scan of the table shows them, UTF-8.
std::vector<std::vector<std::string>> ScanSample(const fs::path& Dir) {
  TDbaseTable table;
  table.SetFilePath(Dir.string());
  table.SetTableName("test.dbf");
  table.Open();
  TRptDBDataset bridge;
  bridge.SetDataSet(&table);
  std::vector<std::vector<std::string>> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::vector<std::string> row;
    for (const char* f : kSampleFields) row.push_back(DataTextToUtf8(bridge.DisplayText(f)));
    rows.push_back(row);
  }
  bridge.SetDataSet(nullptr);
  return rows;
}

int PdfPages(const fs::path& Pdf) {
  std::string info;
  test::RunCommand("pdfinfo " + test::ShellQuote(Pdf.string()), &info);
  for (const std::string& line : test::SplitLines(info))
    if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
  return -1;
}

}  // namespace

class ReportCliTest : public QObject {
  Q_OBJECT

  test::TempDir* FDir = nullptr;

  fs::path Sample() {
    fs::copy_file(test::SourceDir() / "data" / "test.dbf", *FDir / "test.dbf", fs::copy_options::overwrite_existing);
    fs::copy_file(test::SourceDir() / "data" / "test.qrt", *FDir / "test.qrt", fs::copy_options::overwrite_existing);
    return *FDir / "test.qrt";
  }

private slots:
  void init() { FDir = new test::TempDir; }
  void cleanup() { delete FDir; }

  void SamplePdfHoldsEveryRecordInOrder() {
    if (test::RunCommand("command -v pdftotext >/dev/null") != 0) QSKIP("pdftotext (poppler-utils) is not installed");
    const fs::path qrt = Sample();
    const fs::path pdf = *FDir / "out.pdf";
    auto r = RunReport("pdf " + test::ShellQuote(qrt.string()) + " " + test::ShellQuote(pdf.string()));
    QVERIFY2(r.status == 0, r.out.c_str());
    QCOMPARE(r.out, std::string());  // nothing on standard error
    QCOMPARE(PdfPages(pdf), 2);

    std::string text;
    QCOMPARE(test::RunCommand("pdftotext -raw -enc UTF-8 " + test::ShellQuote(pdf.string()) + " -", &text), 0);
    const std::string flat = WithoutBlanks(text);
    const auto rows = ScanSample(FDir->Path());
    QCOMPARE(rows.size(), size_t(35));
    // Every value, in order (text wrapped inside a memo only adds blanks).
    // Names and cities wider than their column wrap, and lines below the
    // memo's box are clipped away as on screen: of those, the first word
    // is compared.
    size_t at = 0;
    for (const auto& row : rows)
      for (size_t col = 0; col < row.size(); ++col) {
        const std::string& value = row[col];
        const std::string v = WithoutBlanks(col < 2 ? value.substr(0, value.find_first_of(" -")) : value);
        if (v.empty()) continue;
        const size_t found = flat.find(v, at);
        QVERIFY2(found != std::string::npos, ("not found in order: " + value).c_str());
        at = found + v.size();
      }
    // The header on both pages, the title once.
    size_t headers = 0;
    for (size_t p = flat.find("NAMECITYAMOUNT"); p != std::string::npos; p = flat.find("NAMECITYAMOUNT", p + 1))
      ++headers;
    QCOMPARE(headers, size_t(2));
    QCOMPARE(flat.find("Samplereportovertest.dbf"), size_t(0));
    // Accented names from the 1252 table (the first line of each memo: the
    // second lines of these names do not fit their boxes).
    for (const char* word : {"Jürgen", "München", "Zoë", "Göteborg", "François", "Montréal", "København"})
      QVERIFY2(text.find(word) != std::string::npos, word);
  }

  void TextOutsideTheSystemCodePageComesOutRight() {
    // A cp1251 table under the sample template: its Cyrillic names have no
    // counterpart in the system's code page (1252), so they reach the page
    // only when the text goes from the table's code page straight to UTF-8.
    if (test::RunCommand("command -v pdftotext >/dev/null") != 0) QSKIP("pdftotext (poppler-utils) is not installed");
    const fs::path qrt = Sample();
    const fs::path table = *FDir / "cyr.dbf";
    const std::string q = test::ShellQuote(table.string());
    QCOMPARE(test::RunTool("quire-dbf", "create " + q +
                                            " --level 4 --codepage 1251 --fields \"NAME C(20), CITY C(15), AMOUNT "
                                            "N(10,2), QTY N(5,0), BORN D, ACTIVE L\"")
                 .status,
             0);
    std::ofstream(*FDir / "rows.jsonl") << "{\"NAME\":\"Иван\",\"CITY\":\"Москва\",\"AMOUNT\":1.5,\"QTY\":2}\n"
                                        << "{\"NAME\":\"Ёлка\",\"CITY\":\"Київ\",\"AMOUNT\":3,\"QTY\":4}\n";
    QCOMPARE(test::RunTool("quire-dbf", "append " + q + " --input " + test::ShellQuote((*FDir / "rows.jsonl").string()))
                 .status,
             0);
    const fs::path pdf = *FDir / "cyr.pdf";
    auto r = RunReport("pdf " + test::ShellQuote(qrt.string()) + " " + test::ShellQuote(pdf.string()) + " --table " + q);
    QVERIFY2(r.status == 0, r.out.c_str());
    std::string text;
    QCOMPARE(test::RunCommand("pdftotext -raw -enc UTF-8 " + test::ShellQuote(pdf.string()) + " -", &text), 0);
    for (const char* word : {"Иван", "Москва", "Ёлка", "Київ"}) QVERIFY2(text.find(word) != std::string::npos, word);
  }

  void PagesListsTheLayout() {
    const fs::path qrt = Sample();
    auto r = RunReport("pages " + test::ShellQuote(qrt.string()));
    QVERIFY2(r.status == 0, r.out.c_str());
    const auto lines = test::SplitLines(r.out);
    QCOMPARE(lines[0], std::string("page 1  104 x 152 mm portrait"));
    QVERIFY(lines[1].rfind("  ReportTitle1 TRptReportTitle  top 37.80 height 26.46", 0) == 0);
    int pages = 0, records = 0;
    for (const std::string& l : lines) {
      pages += l.rfind("page ", 0) == 0;
      records += l.find("MasterData1") != std::string::npos;
    }
    QCOMPARE(pages, 2);
    QCOMPARE(records, 35);
    QVERIFY(r.out.find("record 35\n") != std::string::npos);
  }

  void TableOptionAndEmptyTable() {
    const fs::path qrt = Sample();
    // The sample table with its records cut off.
    auto bytes = test::ReadFileBytes(*FDir / "test.dbf");
    const size_t headerSize = bytes[8] | (bytes[9] << 8);
    bytes.resize(headerSize);
    bytes.push_back(0x1A);
    bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0;
    test::WriteFileBytes(*FDir / "empty.dbf", bytes);
    auto r = RunReport("pages " + test::ShellQuote(qrt.string()) + " --table " +
                       test::ShellQuote((*FDir / "empty.dbf").string()));
    QVERIFY2(r.status == 0, r.out.c_str());
    const auto lines = test::SplitLines(r.out);
    QCOMPARE(lines.size(), size_t(3));  // one page: title and header
    const fs::path pdf = *FDir / "empty.pdf";
    r = RunReport("pdf " + test::ShellQuote(qrt.string()) + " " + test::ShellQuote(pdf.string()) +
                  " --table=" + test::ShellQuote((*FDir / "empty.dbf").string()));
    QVERIFY2(r.status == 0, r.out.c_str());
    if (test::RunCommand("command -v pdfinfo >/dev/null") == 0) QCOMPARE(PdfPages(pdf), 1);
  }

  void BadInputIsReportedClearly() {
    const fs::path qrt = Sample();
    const std::string q = test::ShellQuote(qrt.string());
    struct Case {
      std::string Args;
      int Status;
      std::string Message;
    };
    // A template whose memo names a missing field, one with a broken
    // expression, one that is not XML.
    auto edit = [&](const std::string& name, const std::string& from, const std::string& to) {
      auto bytes = test::ReadFileBytes(qrt);
      std::string s(bytes.begin(), bytes.end());
      const size_t p = s.find(from);
      if (p != std::string::npos) s.replace(p, from.size(), to);
      test::WriteFileBytes(*FDir / name, std::vector<uint8_t>(s.begin(), s.end()));
      fs::copy_file(*FDir / "test.dbf", (*FDir / name).replace_extension(".dbf"), fs::copy_options::overwrite_existing);
      return test::ShellQuote((*FDir / name).string());
    };
    const std::string noField = edit("nofield.qrt", "&#34;CITY&#34;]", "&#34;TOWN&#34;]");
    const std::string badExpr = edit("badexpr.qrt", "[rptDBDataset1.&#34;QTY&#34;]", "[QTY * * 2]");
    const std::string noDataset = edit("nodataset.qrt", "DataSet=\"rptDBDataset1\" DataSetName=\"rptDBDataset1\">",
                                          "DataSetName=\"gone\">");
    test::WriteFileBytes(*FDir / "junk.qrt", {'<', 'x'});
    const Case cases[] = {
        {"--help", 0, "usage: quire-report pdf TEMPLATE OUT.pdf"},
        {"", 2, "quire-report: no command"},
        {"frobnicate " + q, 2, "quire-report: unknown command frobnicate"},
        {"pdf " + q, 2, "quire-report: pdf: wrong number of arguments"},
        {"pages " + q + " --bogus", 2, "quire-report: unknown option --bogus"},
        {"pages " + q + " --table", 2, "quire-report: --table needs a file"},
        {"pages " + test::ShellQuote((*FDir / "none.qrt").string()), 1, "quire-report: table not found: "},
        {"pages " + q + " --table " + test::ShellQuote((*FDir / "none.dbf").string()), 1,
         "quire-report: table not found: "},
        {"pages " + noField, 1, "quire-report: Memo9: field 'TOWN' of [rptDBDataset1.\"TOWN\"] not found in dataset 'rptDBDataset1'"},
        {"pages " + badExpr, 1, "quire-report: Memo11: expression [QTY * * 2] does not compile"},
        {"pages " + noDataset, 1, "quire-report: MasterData1: dataset 'gone' is not a dataset of the report"},
        {"pages " + test::ShellQuote((*FDir / "junk.qrt").string()) + " --table " +
             test::ShellQuote((*FDir / "test.dbf").string()),
         1, "quire-report: "},
    };
    for (const Case& c : cases) {
      auto r = RunReport(c.Args);
      QVERIFY2(r.status == c.Status, (c.Args + " -> " + std::to_string(r.status) + ": " + r.out).c_str());
      QVERIFY2(r.out.rfind(c.Message, 0) == 0, (c.Args + " -> " + r.out).c_str());
    }
    // A PDF that cannot be written.
    auto r = RunReport("pdf " + q + " /nonexistent-dir/x.pdf");
    QVERIFY2(r.status == 1, r.out.c_str());
  }
};

}  // namespace quire

QTEST_MAIN(quire::ReportCliTest)
#include "report_cli_test.moc"
