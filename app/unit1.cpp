#include "app/unit1.h"

#include "app/exception_display.h"
#include "engine/dbf_file.h"
#include "platform/exceptions.h"
#include "platform/system_info.h"

namespace quire {

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName("Form1");
  setWindowTitle("Form1");
  move(0, 0);
  resize(624, 441);
  QFont f("Segoe UI");
  f.setPixelSize(12);
  setFont(f);
  FButton1 = new QPushButton("Design", this);  // owned by the form
  FButton1->setObjectName("Button1");
  FButton1->setGeometry(264, 304, 129, 65);
  connect(FButton1, &QPushButton::clicked, this, &TForm1::Button1Click);
}

TForm1::~TForm1() = default;

std::string TForm1::ExecutableDir() const {
  return FExecutableDirOverride.empty() ? ExecutableDirectory() : FExecutableDirOverride;
}

void TForm1::DesignAction() {
  // Close the table; every Design action reopens it from disk.
  if (FTable1) {
    FTable1->Close();
    FTable1.reset();
  }
  const std::string dir = ExecutableDir();
  auto table = std::make_unique<TDbaseFile>();
  table->SetFileName(dir + "test.dbf");
  table->SetMode(pfReadWriteOpen);
  table->Open();
  if (table->ForceClose()) {
    // A header without geometry: abandon the open silently.
    table->Close();
    Abort();
  }
  FTable1 = std::move(table);
}

void TForm1::Button1Click() {
  RunGuarded([this] { DesignAction(); });
}

}  // namespace quire
