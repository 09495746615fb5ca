/*
 * Builds the memo text dialog and checks its text. The constructor fills the insert list with
 * field references for each dataset that has one, the report's system variables and the parser's
 * named functions. Double-clicking an entry inserts its text at the cursor. Check and OK both run
 * CheckText on Text(), which walks each bracketed part in turn. OK closes the dialog only when
 * CheckText returns an empty fault.
 */
#include "app/designer/expression_editor.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/designer/dataset_text.h"
#include <cctype>

#include "engine/expr/expr_general_parser.h"
#include "engine/expr/expr_words.h"
#include "report/rpt_collections.h"
#include "report/rpt_objects.h"
#include "report/rpt_report.h"

namespace quire {

namespace {

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Exact, case-sensitive match against each system variable name. CheckText uses it for bracketed
// parts that are not field references.
bool IsVariable(TRptReport& Report, const std::string& Name) {
  const TStrings& sys = Report.SysVariables();
  for (int i = 0; i < sys.Count(); ++i)
    if (sys.Strings(i) == Name) return true;
  return false;
}

}  // namespace

TExpressionEditor::TExpressionEditor(TRptReport& Report, QWidget* Parent)
    : QDialog(Parent), FReport(Report), FEdit(new QPlainTextEdit), FFields(new QListWidget), FMessage(new QLabel) {
  setObjectName("ExpressionEditor");
  setWindowTitle("Memo text");
  FEdit->setTabChangesFocus(true);
  FFields->setToolTip("Double-click to insert at the cursor");
  TRptCollection& list = Report.DataSets();
  for (int i = 0; i < list.Count(); ++i) {
    auto* e = dynamic_cast<TRptReportDataSet*>(list.Items(i));
    // Entries that are not report datasets, or that have no dataset attached, are skipped.
    if (e == nullptr || e->DataSet() == nullptr) continue;
    // If reading field names throws, the catch drops the rest of that dataset's fields but keeps
    // going with the other datasets.
    try {
      for (const std::string& f : e->DataSet()->FieldNames()) {
        // Field names arrive in the dataset's code page. They are turned into UTF-8 before being
        // joined with the dataset's UserName into a reference, so the list shows them correctly.
        const QString field = DataSetText(e->DataSet(), f);
        const QByteArray u = field.toUtf8();
        FFields->addItem(Utf8(FieldReferenceText(e->DataSet()->UserName(), std::string(u.constData(), u.size()))));
      }
    } catch (const std::exception&) {
    }
  }
  const TStrings& sys = Report.SysVariables();
  for (int i = 0; i < sys.Count(); ++i) FFields->addItem("[" + Utf8(sys.Strings(i)) + "]");
  // The engine's functions (not its operators), each once.
  try {
    TExpressionParser parser;
    TExpressList& words = parser.WordsList();
    QStringList names;
    for (int i = 0; i < words.Count(); ++i) {
      TExprWord* w = words.Items(i);
      // Keeps only functions that are not operators and whose name starts with a letter, so
      // symbolic words are left out.
      if (!w->IsFunction() || w->IsOperator() || w->Name().empty() ||
          !std::isalpha(static_cast<unsigned char>(w->Name()[0])))
        continue;
      const QString n = "[" + Utf8(w->Name()) + "()]";
      // A name seen before is skipped, so the tooltip shown is the first entry's description.
      if (names.contains(n)) continue;
      names << n;
      auto* item = new QListWidgetItem(n, FFields);
      if (!w->Description().empty()) item->setToolTip(Utf8(w->Description()));
    }
  } catch (const std::exception&) {
  }
  connect(FFields, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* Item) { FEdit->insertPlainText(Item->text()); });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QPushButton* check = buttons->addButton("Check", QDialogButtonBox::ActionRole);
  connect(check, &QPushButton::clicked, this, [this] {
    const std::string fault = CheckText(FReport, Text());
    FMessage->setText(fault.empty() ? "The text is sound." : Utf8(fault));
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &TExpressionEditor::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TExpressionEditor::reject);
  auto* row = new QHBoxLayout;
  row->addWidget(FEdit, 2);
  row->addWidget(FFields, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(FMessage);
  layout->addWidget(buttons);
  resize(640, 360);
}

void TExpressionEditor::SetText(const std::string& Text) {
  // The editor works with bare line feeds. Text() puts the stored "\r\n" form back.
  QString t = Utf8(Text);
  t.replace("\r\n", "\n");
  FEdit->setPlainText(t);
}

std::string TExpressionEditor::Text() const {
  QString t = FEdit->toPlainText();
  // Every line break goes back to "\r\n", so a text stored with bare "\n" comes back with "\r\n".
  t.replace("\n", "\r\n");
  const QByteArray u = t.toUtf8();
  return std::string(u.constData(), static_cast<size_t>(u.size()));
}

std::string TExpressionEditor::CheckText(TRptReport& Report, const std::string& Text) {
  size_t p = 0;
  // Scans left to right from p. Each part runs to the first ']' after its '[', so brackets do not
  // nest. For "[a[b]]" the part is "[a[b]", its inner text is "a[b", and the trailing ']' is never
  // looked at.
  while ((p = Text.find('[', p)) != std::string::npos) {
    const size_t end = Text.find(']', p);
    // An unmatched '[' ends the check with this fault. A stray ']' with no '[' before it is not
    // checked.
    if (end == std::string::npos) return "A \"[\" without its \"]\"";
    const std::string part = Text.substr(p, end - p + 1);
    const std::string inner = Text.substr(p + 1, end - p - 1);
    p = end + 1;
    // part keeps its brackets for FindFieldReferences. inner, without them, is what is matched
    // against variables and parsed.
    const std::vector<TRptFieldReference> refs = FindFieldReferences(part);
    if (!refs.empty()) {
      for (const TRptFieldReference& r : refs) {
        TRptDataSet* ds = Report.FindDataSet(r.DataSetName);
        if (ds == nullptr) return "No dataset named " + r.DataSetName;
        // The field name goes back to the dataset's code page before HasField, since the dataset
        // names its fields in those bytes.
        if (!ds->HasField(DataSetBytes(ds, Utf8(r.FieldName)))) return r.FieldName + " is not a field of " + r.DataSetName;
      }
      continue;
    }
    if (IsVariable(Report, inner)) continue;
    // An expression: names in it may be fields of any dataset.
    try {
      TExpressionParser parser;
      // Every unknown field is defined with this empty string's address. It is static, so the
      // pointer handed to DefineStringVariable outlives this call.
      static const char* const empty = "";
      // A name the parser does not know becomes a string variable when any dataset has a field by
      // exactly that name. Otherwise the handler defines nothing.
      parser.OnUnknownVariable = [&Report](TExpressionParser& P, const std::string& Name) {
        TRptCollection& list = Report.DataSets();
        for (int i = 0; i < list.Count(); ++i)
          if (auto* e = dynamic_cast<TRptReportDataSet*>(list.Items(i)); e != nullptr && e->DataSet() != nullptr)
            if (e->DataSet()->HasField(Name)) {
              P.DefineStringVariable(Name, &empty);
              return;
            }
      };
      parser.ParseExpression(inner);
    } catch (const std::exception& e) {
      // The parser's message is prefixed with the bracketed part it came from. The first failing
      // part ends the check.
      return "[" + inner + "]: " + e.what();
    }
  }
  // Empty means every bracketed part passed; a text with no '[' is always sound.
  return std::string();
}

void TExpressionEditor::accept() {
  // Same check as the Check button. On a fault the message is shown and the dialog stays open.
  const std::string fault = CheckText(FReport, Text());
  if (!fault.empty()) {
    FMessage->setText(Utf8(fault));
    return;
  }
  QDialog::accept();
}

}  // namespace quire
