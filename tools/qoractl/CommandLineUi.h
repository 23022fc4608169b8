#pragma once
// What the system's message boxes and progress windows become on qoractl's command line:
// the text alone on standard error, prefixed "qoractl:", without window titles, button
// instructions, progress bars or carriage returns; a question says the answer it got and how
// to give another.

#include <memory>
#include <string>

#include "platform/UserInteraction.h"

namespace qoractl {

std::unique_ptr<qora::IUserInteraction> makeCommandLineUi();
// A window text as one line for the terminal: line breaks become "; "/" ", control
// characters are dropped, and sentences that tell the user to click a button are left out.
std::string commandLineText(const std::string& text);

}  // namespace qoractl
