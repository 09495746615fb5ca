// quire-report: reports from the command line, without a display.
//
//   quire-report pdf TEMPLATE OUT.pdf [--table FILE.dbf]
//       renders TEMPLATE over its table into OUT.pdf
//   quire-report pages TEMPLATE [--table FILE.dbf]
//       prints the page and band layout as text
//
// The table is FILE.dbf, or the template's name with the extension ".dbf"
// beside it (test.qrt reads test.dbf).  Every dataset the template names
// reads that table through a dataset bridge of that name, as the desktop
// tool's rptDBDataset1 does.  Errors: "quire-report: <message>" on standard
// error and exit 1; usage errors exit 2.  Progress goes to standard error
// when it is a terminal.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/render/rpt_page_painter.h"
#include "engine/dataset/dbf_table.h"
#include "platform/exceptions.h"
#include "report/render/rpt_renderer.h"
#include "report/rpt_db_dataset.h"
#include "report/rpt_report.h"
#include "report/rpt_sample.h"

namespace quire {
namespace {

constexpr const char* kUsage =
    "usage: quire-report pdf TEMPLATE OUT.pdf [--table FILE.dbf]\n"
    "       quire-report pages TEMPLATE [--table FILE.dbf]\n"
    "\n"
    "  pdf     render TEMPLATE over its table into OUT.pdf\n"
    "  pages   print the page and band layout of TEMPLATE over its table\n"
    "\n"
    "  --table FILE.dbf   the table to report over (default: the template's\n"
    "                     name with the extension .dbf)\n"
    "  -h, --help         this text\n";

struct TUsageError {
  std::string Message;
};

// The report, the table and one bridge per dataset the template names.
struct TReportSetup {
  TComponent Form;
  TDbaseTable Table;
  TRptReport* Report = nullptr;
  std::vector<TRptDBDataset*> Bridges;

  TReportSetup(const std::string& TemplateFile, const std::string& TableFile) {
    Form.SetName("Form1");
    auto* bridge = static_cast<TRptDBDataset*>(Form.InsertComponent(std::make_unique<TRptDBDataset>(&Form)));
    SetupSampleBridge(*bridge);
    Bridges.push_back(bridge);
    Report = static_cast<TRptReport*>(Form.InsertComponent(std::make_unique<TRptReport>(&Form)));
    Report->SetName("rptReport1");
    Report->OnShowError = [](const std::string&, const std::string&) {};

    const std::filesystem::path table = std::filesystem::absolute(TableFile);
    if (!std::filesystem::exists(table)) throw Exception("table not found: " + table.string());
    Table.SetFilePath(table.parent_path().string());
    Table.SetTableName(table.filename().string());
    Table.SetReadOnly(true);
    bridge->SetDataSet(&Table);
    // Opened here so that its text stays in its own code page on the way to
    // the page (the bridge names that code page; the painter gets UTF-8).
    Table.Open();
    for (int i = 0; i < Table.Fields().Count(); ++i) Table.Fields()[i].SetTransliterate(false);

    if (!std::filesystem::exists(TemplateFile)) throw Exception("template not found: " + TemplateFile);
    Report->LoadFromFile(TemplateFile, true);
    if (Report->LoadFailed()) {
      throw Exception(TemplateFile + ": " +
                      (Report->Errors().empty() ? std::string("cannot load") : *Report->Errors().begin()));
    }
    for (const std::string& e : Report->Errors()) std::fprintf(stderr, "quire-report: %s: %s\n", TemplateFile.c_str(), e.c_str());

    // Datasets the template names under other names read the same table.
    for (int i = 0; i < Report->DataSets().Count(); ++i) {
      auto* item = static_cast<TRptReportDataSet*>(Report->DataSets().Items(i));
      if (item->DataSet() != nullptr || item->DataSetName().empty()) continue;
      auto* extra = static_cast<TRptDBDataset*>(Form.InsertComponent(std::make_unique<TRptDBDataset>(&Form)));
      extra->SetUserName(item->DataSetName());
      extra->SetCloseDataSource(false);
      extra->SetDataSet(&Table);
      item->SetDataSet(extra);
      Bridges.push_back(extra);
    }
  }
  ~TReportSetup() {
    for (TRptDBDataset* b : Bridges) b->SetDataSet(nullptr);
  }
};

int Run(int argc, char** argv) {
  std::vector<std::string> args;
  std::string table;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--table") {
      if (i + 1 >= argc) throw TUsageError{"--table needs a file"};
      table = argv[++i];
    } else if (a.rfind("--table=", 0) == 0) {
      table = a.substr(8);
    } else if (a.size() > 1 && a[0] == '-') {
      throw TUsageError{"unknown option " + a};
    } else {
      args.push_back(a);
    }
  }
  if (args.empty()) throw TUsageError{"no command"};
  const std::string& command = args[0];
  const size_t want = command == "pdf" ? 3 : command == "pages" ? 2 : 0;
  if (want == 0) throw TUsageError{"unknown command " + command};
  if (args.size() != want) throw TUsageError{command + ": wrong number of arguments"};
  const std::string& templateFile = args[1];
  if (table.empty()) table = std::filesystem::path(templateFile).replace_extension(".dbf").string();

  TReportSetup setup(templateFile, table);
  TRptRenderer renderer(*setup.Report);
  if (command == "pages") {
    std::fputs(DescribeLayout(renderer).c_str(), stdout);
    return 0;
  }
  const bool tty = isatty(2) != 0;
  ExportReportPdf(renderer, QString::fromStdString(args[2]), [tty](int n) {
    if (tty && n % 50 == 0) std::fprintf(stderr, "\rquire-report: page %d", n);
    return true;
  });
  if (tty) std::fprintf(stderr, "\r\033[K");
  return 0;
}

}  // namespace
}  // namespace quire

int main(int argc, char** argv) {
  // No display needed: render offscreen unless the caller chose otherwise.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    // Qt warns on every run without one; a private directory of our own.
    const std::string dir = "/tmp/quire-report-runtime-" + std::to_string(getuid());
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  QGuiApplication app(argc, argv);
  try {
    return quire::Run(argc, argv);
  } catch (const quire::TUsageError& e) {
    std::fprintf(stderr, "quire-report: %s\n%s", e.Message.c_str(), quire::kUsage);
    return 2;
  } catch (const quire::Exception& e) {
    std::fprintf(stderr, "quire-report: %s\n", e.Message().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quire-report: %s\n", e.what());
    return 1;
  }
}
