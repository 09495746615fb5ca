/*
 * Sends error text to the user, or to a display that replaces the message box, and runs actions so
 * that whatever they throw is shown instead of escaping; the replaceable display is one shared
 * function used by every call.
 */
#include "app/exception_display.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "platform/exceptions.h"

namespace quire {

namespace {

// A function-local static, built on first use, so every caller shares one display; while it is
// empty, messages go to a message box.
TExceptionDisplay& Display() {
  static TExceptionDisplay display;
  return display;
}

}  // namespace

void ShowErrorMessage(const std::string& message, const std::string& caption) {
  std::string text;
  text.reserve(message.size());
  for (size_t i = 0; i < message.size(); ++i) {
    // Drops only a CR that comes right before an LF, so "a\r\nb" becomes "a\nb" while a lone CR
    // stays.
    if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    text += message[i];
  }
  if (Display()) {
    Display()(text);
    return;
  }
  // With no caption, the application's name becomes the title; the box's parent is whichever
  // window is active.
  const QString title = caption.empty() ? QApplication::applicationName() : QString::fromUtf8(caption.c_str());
  QMessageBox::critical(QApplication::activeWindow(), title,
                        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void SetExceptionDisplay(TExceptionDisplay display) { Display() = std::move(display); }

bool RunGuarded(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const EAbort&) {
    return false;
  } catch (const std::exception& e) {
    ShowErrorMessage(e.what());
  } catch (...) {
    ShowErrorMessage("Unknown error");
  }
  return false;
}

}  // namespace quire
