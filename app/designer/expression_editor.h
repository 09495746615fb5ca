// The editor of a memo's text: the text, the fields of the report's
// datasets and the variables to insert, and a check before it is taken.
// Every bracketed part of the text must be a field reference
// ([Dataset."Field"]) to a field that exists, a variable of the report, or
// an expression the engine's parser compiles (names in it may be fields
// of a dataset); OK refuses a text that fails and shows why.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QListWidget;
class QPlainTextEdit;

namespace quire {

class TRptReport;

class TExpressionEditor : public QDialog {
public:
  TExpressionEditor(TRptReport& Report, QWidget* Parent = nullptr);
  void SetText(const std::string& Text);
  std::string Text() const;
  // The first fault of the text, or empty when it is sound.
  static std::string CheckText(TRptReport& Report, const std::string& Text);

  void accept() override;
  // What can be inserted: fields, variables, functions.
  QListWidget* Insertables() const { return FFields; }

private:
  TRptReport& FReport;
  QPlainTextEdit* FEdit;
  QListWidget* FFields;
  QLabel* FMessage;
};

}  // namespace quire
