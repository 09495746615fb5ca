// The default exception display of the desktop tool.
//
// Every user action runs inside RunGuarded: an exception that leaves the
// action is shown to the user in a message box with its message text, except
// the silent abort (EAbort), which shows nothing.  The window stays usable.
// Qt slots must not let exceptions escape, so every slot that calls into the
// engine goes through RunGuarded.
#pragma once

#include <functional>
#include <string>

namespace quire {

// Shows one exception's message.  Tests replace the display to capture the
// messages instead of opening message boxes; pass an empty function to get
// the message box back.
using TExceptionDisplay = std::function<void(const std::string& message)>;
void SetExceptionDisplay(TExceptionDisplay display);

// Shows an error text through the same display (a message box with
// Caption as its title, or the test's capture).  CR LF line ends become LF.
void ShowErrorMessage(const std::string& message, const std::string& caption = std::string());

// Runs the action; shows what it raises (nothing for EAbort).  Returns true
// when the action completed.
bool RunGuarded(const std::function<void()>& action);

}  // namespace quire
