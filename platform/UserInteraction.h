#pragma once
// Message boxes and progress windows behind one interface.
// With a display: real Qt boxes. Without: text on standard error, answered from
// QORA_MSGBOX_ANSWER (yes|no|ok|cancel; default: no for Yes/No boxes, ok otherwise).
// Tests install a scripted responder.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace qora {

enum class MbIcon { None, Information, Exclamation, Question, Error };
enum class MbButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MbAnswer { Ok = 1, Cancel = 2, Retry = 4, Yes = 6, No = 7 };

// The answer of a box closed without a button (window button, Escape): its way out.
// No for Yes/No, Cancel where there is a Cancel button, Ok for a lone Ok.
inline MbAnswer closedBoxAnswer(MbButtons buttons) {
    switch (buttons) {
        case MbButtons::Ok:
            return MbAnswer::Ok;
        case MbButtons::YesNo:
            return MbAnswer::No;
        case MbButtons::OkCancel:
        case MbButtons::YesNoCancel:
        case MbButtons::RetryCancel:
            break;
    }
    return MbAnswer::Cancel;
}

class IProgressWindow {
public:
    virtual ~IProgressWindow() = default;
    virtual void setRange(int low, int high) = 0;
    virtual void setStep(int step) = 0;
    virtual void stepIt() = 0;
    virtual void setPos(int pos) = 0;
    virtual void setText(const std::string& text) = 0;
    virtual void close() = 0;
};

struct ProgressOptions {
    std::string title;
    std::string text;
    int width = 390;
    int height = 40;
    bool centred = true;
    bool ownedByForeground = false;
};

class IUserInteraction {
public:
    virtual ~IUserInteraction() = default;
    virtual MbAnswer messageBox(const std::string& text, const std::string& caption, MbIcon icon,
                                MbButtons buttons) = 0;
    virtual std::unique_ptr<IProgressWindow> progress(const ProgressOptions& options) = 0;
};

// Headless implementation (stderr + QORA_MSGBOX_ANSWER).
std::unique_ptr<IUserInteraction> makeConsoleUserInteraction();
// The answer QORA_MSGBOX_ANSWER gives a headless box with these buttons.
MbAnswer consoleAnswer(MbButtons buttons);
// A program of its own words on the console (the command-line tool) installs what every
// platform's headless interaction is made by; nullptr restores the one above.
void setConsoleUserInteractionFactory(std::unique_ptr<IUserInteraction> (*factory)());

// Test seam: records every box and answers from a queue (default answer when empty).
class ScriptedUserInteraction : public IUserInteraction {
public:
    struct Box {
        std::string text, caption;
        MbIcon icon;
        MbButtons buttons;
    };
    std::vector<Box> boxes;                // guarded by m_mutex for threaded callers
    std::vector<std::string> progressLog;  // "open:<title>", "text:<t>", "range:a-b", "step", "close"
    std::vector<MbAnswer> answers;         // consumed front first
    MbAnswer defaultAnswer = MbAnswer::Ok;

    MbAnswer messageBox(const std::string& text, const std::string& caption, MbIcon icon, MbButtons buttons) override;
    std::unique_ptr<IProgressWindow> progress(const ProgressOptions& options) override;
};

}  // namespace qora
