// The main window's Design action, driven through the button offscreen.
#include <QApplication>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "app/exception_display.h"
#include "app/unit1.h"
#include "engine/dbf_file.h"
#include "support/test_support.h"

namespace quire {

class FormTest : public QObject {
  Q_OBJECT

  std::vector<std::string> FShown;

  void ClickDesign(TForm1& form) {
    FShown.clear();
    QTest::mouseClick(form.Button1(), Qt::LeftButton);
  }

private slots:
  void init() {
    SetExceptionDisplay([this](const std::string& m) { FShown.push_back(m); });
  }
  void cleanup() { SetExceptionDisplay(nullptr); }

  void windowHasTheDesignButtonWhereTheFormPutsIt() {
    TForm1 form;
    QCOMPARE(form.windowTitle(), QString("Form1"));
    QCOMPARE(form.size(), QSize(624, 441));
    QCOMPARE(form.Button1()->text(), QString("Design"));
    QCOMPARE(form.Button1()->geometry(), QRect(264, 304, 129, 65));
  }

  void designOpensTheTableBesideTheExecutableEveryTime() {
    test::TempDir dir;
    std::filesystem::copy_file(test::SourceDir() / "data/test.dbf", dir / "test.dbf");
    TForm1 form;
    form.TEST_SetExecutableDir(dir.Path().string() + "/");
    ClickDesign(form);
    QVERIFY(FShown.empty());
    QVERIFY(form.Table1() != nullptr);
    QCOMPARE(form.Table1()->RecordCount(), 36);
    TDbaseFile* first = form.Table1();
    ClickDesign(form);
    QVERIFY(FShown.empty());
    QVERIFY(form.Table1() != nullptr);
    QVERIFY(form.Table1() != first || form.Table1()->Active());
  }

  void missingTableShowsTheEngineMessageAndKeepsTheWindowUsable() {
    test::TempDir dir;
    TForm1 form;
    form.TEST_SetExecutableDir(dir.Path().string() + "/");
    ClickDesign(form);
    QCOMPARE(FShown.size(), size_t(1));
    QCOMPARE(QString::fromStdString(FShown[0]),
             QString::fromStdString("Open: file not found: \"" + (dir / "test.dbf").string() + "\"."));
    QVERIFY(form.Table1() == nullptr);
    QVERIFY(form.Button1()->isEnabled());
  }

  void notATableShowsInvalidDbfFile() {
    test::TempDir dir;
    test::WriteFileBytes(dir / "test.dbf", std::vector<uint8_t>(100, 'x'));
    TForm1 form;
    form.TEST_SetExecutableDir(dir.Path().string() + "/");
    ClickDesign(form);
    QCOMPARE(FShown.size(), size_t(1));
    QCOMPARE(QString::fromStdString(FShown[0]), QString("Invalid DBF file."));
  }

  void zeroRecordSizeEndsSilently() {
    test::TempDir dir;
    auto bytes = test::ReadFileBytes(test::SourceDir() / "data/test.dbf");
    bytes[10] = bytes[11] = 0;  // record size 0
    test::WriteFileBytes(dir / "test.dbf", bytes);
    TForm1 form;
    form.TEST_SetExecutableDir(dir.Path().string() + "/");
    ClickDesign(form);
    QVERIFY(FShown.empty());
    QVERIFY(form.Table1() == nullptr);
  }

  void executableDirectoryEndsWithADelimiter() {
    TForm1 form;
    std::string dir = form.ExecutableDir();
    QVERIFY(!dir.empty());
    QCOMPARE(dir.back(), '/');
    QVERIFY(std::filesystem::exists(dir + "test_app_form_test"));
  }
};

}  // namespace quire

QTEST_MAIN(quire::FormTest)
#include "form_test.moc"
