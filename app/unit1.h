// The main window of the desktop tool and its Design action.
//
// TForm1 carries one button, "Design".  Pressing it closes the table, opens
// "test.dbf" from the executable's directory and (once template storage is
// wired) loads "test.qrt" from the same directory into the report and opens
// the designer on it.  Errors reach the user through the default exception
// display (app/exception_display.h); the window stays usable after any of
// them.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <memory>
#include <string>

namespace quire {

class TDbaseFile;

class TForm1 : public QWidget {
  Q_OBJECT

public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QPushButton* Button1() const { return FButton1; }

  // The open table file, or nullptr while the table is closed.
  TDbaseFile* Table1() const { return FTable1.get(); }

  // The directory the Design action looks in: the executable's directory
  // with a trailing '/'.  Tests point it elsewhere with
  // TEST_SetExecutableDir.
  std::string ExecutableDir() const;
  void TEST_SetExecutableDir(const std::string& dir) { FExecutableDirOverride = dir; }

  // The Design action; raises what the steps raise.
  void DesignAction();

public slots:
  void Button1Click();

private:
  QPushButton* FButton1;
  std::unique_ptr<TDbaseFile> FTable1;
  std::string FExecutableDirOverride;
};

}  // namespace quire
