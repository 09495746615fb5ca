// The desktop tool: one main window with a "Design" button.
#include <QApplication>

#include "app/unit1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName("Quire");
  quire::TForm1 form;
  form.show();
  return app.exec();
}
