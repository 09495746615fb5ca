// quire-template: check, show and rewrite report templates.
//
//   quire-template check FILE        load FILE; print the load's messages,
//                                     one per line; exit 1 when there are any
//   quire-template tree FILE         the object tree: each object's class and
//                                     name, then its stored properties
//   quire-template roundtrip IN OUT  load IN and save it as OUT
//   quire-template sample OUT        write the sample template over test.dbf
//
// Templates are loaded into a report owned by a stand-in for the desktop
// tool's form, which also holds the bridge "rptDBDataset1", so references
// to it resolve as they do in the tool.  Errors: "quire-template: <message>"
// on standard error and exit 1; usage errors exit 2.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "report/rpt_db_dataset.h"
#include "report/rpt_report.h"
#include "report/rpt_sample.h"
#include "report/xml_text.h"

namespace quire {
namespace {

constexpr const char* kUsage =
    "usage: quire-template check FILE\n"
    "       quire-template tree FILE\n"
    "       quire-template roundtrip IN OUT\n"
    "       quire-template sample OUT\n";

// The desktop tool's form, as far as templates see it.
struct TForm {
  TComponent Form;
  TRptReport* Report = nullptr;
  TRptDBDataset* Bridge = nullptr;

  TForm() {
    Form.SetName("Form1");
    auto bridge = std::make_unique<TRptDBDataset>(&Form);
    Bridge = static_cast<TRptDBDataset*>(Form.InsertComponent(std::move(bridge)));
    SetupSampleBridge(*Bridge);
    auto report = std::make_unique<TRptReport>(&Form);
    Report = static_cast<TRptReport*>(Form.InsertComponent(std::move(report)));
    Report->SetName("rptReport1");
    // The form's stored settings: what a template cannot change comes from
    // here (preview buttons, zoom, ...).
    ApplyMainFormReportSettings(*Report);
    // The tool prints the messages itself.
    Report->OnShowError = [](const std::string&, const std::string&) {};
  }
};

// Loads a template; a missing file or a load that ended early raises.
void Load(TForm& F, const std::string& FileName) {
  F.Report->LoadFromFile(FileName, true);
  if (F.Report->LoadFailed()) {
    std::string msg = F.Report->Errors().empty() ? "cannot load " + FileName : *F.Report->Errors().begin();
    throw Exception(FileName + ": " + msg);
  }
}

// name="value" pairs of an attribute text, values decoded.
std::vector<std::pair<std::string, std::string>> SplitAttributes(const std::string& Text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t p = 0;
  while (p < Text.size()) {
    while (p < Text.size() && Text[p] == ' ') ++p;
    size_t eq = Text.find("=\"", p);
    if (eq == std::string::npos) break;
    size_t close = Text.find('"', eq + 2);
    if (close == std::string::npos) break;
    out.emplace_back(Text.substr(p, eq - p), DecodeXMLText(std::string_view(Text).substr(eq + 2, close - eq - 2)));
    p = close + 1;
  }
  return out;
}

std::string Printable(const std::string& Value) {
  std::string out = "\"";
  for (char c : Value) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else out += c;
  }
  return out + "\"";
}

void PrintObject(TRptXMLSerializer& S, TPersistent* Obj, const std::string& Title, int Depth) {
  const std::string indent(static_cast<size_t>(Depth) * 2, ' ');
  std::printf("%s%s\n", indent.c_str(), Title.c_str());
  for (const auto& [name, value] : SplitAttributes(S.ObjToXML(Obj)))
    std::printf("%s  %s = %s\n", indent.c_str(), name.c_str(), Printable(value).c_str());
}

void PrintTree(TRptXMLSerializer& S, TRptComponent* C, int Depth) {
  std::string title = C->ClassName();
  if (!C->Name().empty()) title += " " + C->Name();
  PrintObject(S, C, title, Depth);
  if (auto* report = dynamic_cast<TRptReport*>(C)) {
    const std::pair<const char*, TRptCollection*> lists[] = {
        {"Datasets", &report->DataSets()}, {"Variables", &report->Variables()}, {"Styles", &report->Styles()}};
    for (const auto& [name, list] : lists) {
      if (list->Count() == 0) continue;
      std::printf("%s  [%s]\n", std::string(static_cast<size_t>(Depth) * 2, ' ').c_str(), name);
      for (int i = 0; i < list->Count(); ++i)
        PrintObject(S, list->Items(i), list->Items(i)->ClassName(), Depth + 2);
    }
  }
  for (int i = 0; i < C->ObjectCount(); ++i) PrintTree(S, C->Objects(i), Depth + 1);
}

int Run(const std::vector<std::string>& Args) {
  if (Args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& cmd = Args[0];
  const size_t want = cmd == "roundtrip" ? 3 : (cmd == "check" || cmd == "tree" || cmd == "sample") ? 2 : 0;
  if (want == 0 || Args.size() != want) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  TForm f;
  if (cmd == "sample") {
    BuildSampleReport(*f.Report, *f.Bridge);
    f.Report->SaveToFile(Args[1]);
    return 0;
  }
  if (cmd == "check") {
    f.Report->LoadFromFile(Args[1], true);
    for (const std::string& e : f.Report->Errors()) std::printf("%s\n", e.c_str());
    return f.Report->Errors().empty() && !f.Report->LoadFailed() ? 0 : 1;
  }
  Load(f, Args[1]);
  if (cmd == "tree") {
    TRptXMLSerializer s;
    s.SetOwner(f.Report);
    PrintTree(s, f.Report, 0);
    for (const std::string& e : f.Report->Errors()) std::fprintf(stderr, "quire-template: %s\n", e.c_str());
    return 0;
  }
  f.Report->SaveToFile(Args[2]);
  for (const std::string& e : f.Report->Errors()) std::fprintf(stderr, "quire-template: %s\n", e.c_str());
  return 0;
}

}  // namespace
}  // namespace quire

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return quire::Run(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quire-template: %s\n", e.what());
    return 1;
  }
}
