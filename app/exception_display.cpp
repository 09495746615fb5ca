#include "app/exception_display.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "platform/exceptions.h"

namespace quire {

namespace {

TExceptionDisplay& Display() {
  static TExceptionDisplay display;
  return display;
}

void ShowMessage(const std::string& message) {
  if (Display()) {
    Display()(message);
    return;
  }
  QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                        QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
}

}  // namespace

void SetExceptionDisplay(TExceptionDisplay display) { Display() = std::move(display); }

bool RunGuarded(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const EAbort&) {
    return false;
  } catch (const std::exception& e) {
    ShowMessage(e.what());
  } catch (...) {
    ShowMessage("Unknown error");
  }
  return false;
}

}  // namespace quire
