// Headless message boxes and progress windows, and the scripted responder tests use.
#include "platform/UserInteraction.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace qora {

namespace {

// Names the chosen answer on the console line; "?" covers values outside the enum.
const char* answerName(MbAnswer a) {
    switch (a) {
        case MbAnswer::Ok:
            return "OK";
        case MbAnswer::Cancel:
            return "Cancel";
        case MbAnswer::Retry:
            return "Retry";
        case MbAnswer::Yes:
            return "Yes";
        case MbAnswer::No:
            return "No";
    }
    return "?";
}

// Set by setConsoleUserInteractionFactory; atomic so it can be installed and read from different
// threads. Null selects the built-in console responder.
std::atomic<std::unique_ptr<IUserInteraction> (*)()> g_consoleFactory{nullptr};

}  // namespace

// The answer a headless box gives: QORA_MSGBOX_ANSWER when it names one of the box's
// buttons, else the safe choice (No, Cancel, or OK for boxes that only have OK).
MbAnswer consoleAnswer(MbButtons buttons) {
    const char* env = std::getenv("QORA_MSGBOX_ANSWER");
    // Lower-cased so the variable matches in any case; when it is unset, want matches none of the
    // button names and each case takes its default.
    std::string want = env ? toLower(env) : std::string();
    switch (buttons) {
        case MbButtons::Ok:
            return MbAnswer::Ok;
        case MbButtons::OkCancel:
            // "no" also picks Cancel, the negative choice of this box: QORA_MSGBOX_ANSWER=No gives
            // Cancel.
            return want == "cancel" || want == "no" ? MbAnswer::Cancel : MbAnswer::Ok;
        case MbButtons::YesNo:
            return want == "yes" ? MbAnswer::Yes : MbAnswer::No;
        case MbButtons::YesNoCancel:
            // Only "yes" or "cancel" change the result; "ok" or "retry" here give No.
            return want == "yes" ? MbAnswer::Yes : want == "cancel" ? MbAnswer::Cancel : MbAnswer::No;
        case MbButtons::RetryCancel:
            return want == "retry" ? MbAnswer::Retry : MbAnswer::Cancel;
    }
    return MbAnswer::Ok;
}

namespace {

std::mutex g_consoleMutex;  // keeps lines of concurrent boxes apart

class ConsoleProgress : public IProgressWindow {
public:
    // Descriptor 2 is stderr; when it is a terminal, show() redraws one line with carriage returns
    // instead of printing a line per update.
    explicit ConsoleProgress(const ProgressOptions& o) : m_tty(::isatty(2) == 1) {
        std::lock_guard lock(g_consoleMutex);
        std::fprintf(stderr, "[%s]%s%s\n", o.title.c_str(), o.text.empty() ? "" : " ", o.text.c_str());
    }
    ~ConsoleProgress() override { close(); }
    void setRange(int low, int high) override {
        m_low = low;
        // A high below low is raised to low, so span in show() is never negative; the position
        // restarts at low.
        m_high = high > low ? high : low;
        m_pos = low;
    }
    void setStep(int step) override { m_step = step; }
    // Stepping past high wraps: range 0-100, step 10, pos 95 gives 0 + (105 - 100) = 5.
    void stepIt() override { setPos(m_pos + m_step > m_high ? m_low + (m_pos + m_step - m_high) : m_pos + m_step); }
    void setPos(int pos) override {
        if (m_closed) return;
        // Clamps into [low, high]; a closed window ignores positions.
        m_pos = pos < m_low ? m_low : pos > m_high ? m_high : pos;
        show();
    }
    void setText(const std::string& text) override {
        if (m_closed) return;
        std::lock_guard lock(g_consoleMutex);
        // Ends a bar line still being redrawn, so the text does not land after the bar.
        endLine();
        std::fprintf(stderr, "  %s\n", text.c_str());
    }
    void close() override {
        if (m_closed) return;
        // Marked closed before locking, so the destructor's call after an explicit close does
        // nothing.
        m_closed = true;
        std::lock_guard lock(g_consoleMutex);
        endLine();
    }

private:
    // One compact line: redrawn in place on a terminal, one line per change otherwise.
    void show() {
        std::lock_guard lock(g_consoleMutex);
        const int width = 30;
        int span = m_high - m_low;
        // Cells fill in proportion: range 0-200 at pos 50 gives 50 * 30 / 200 = 7 cells; a zero
        // span shows a full bar.
        int filled = span > 0 ? (m_pos - m_low) * width / span : width;
        std::string bar(filled, '#');
        bar.resize(width, '.');
        std::fprintf(stderr, "%s  [%s] %d/%d%s", m_tty ? "\r" : "", bar.c_str(), m_pos - m_low, span,
                     m_tty ? "" : "\n");
        std::fflush(stderr);
        // Only terminal output leaves the line open; otherwise the newline has already been
        // written.
        m_open = m_tty;
    }
    void endLine() {
        if (m_open) std::fputc('\n', stderr);
        m_open = false;
    }
    bool m_tty;
    bool m_open = false;  // a redrawn line awaits its newline
    bool m_closed = false;
    int m_low = 0, m_high = 100, m_step = 10, m_pos = 0;
};

class ConsoleUserInteraction : public IUserInteraction {
public:
    MbAnswer messageBox(const std::string& text, const std::string& caption, MbIcon, MbButtons buttons) override {
        MbAnswer a = consoleAnswer(buttons);
        std::lock_guard lock(g_consoleMutex);
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        // A lone OK box prints no answer line, as there is no choice to report.
        if (buttons != MbButtons::Ok) std::fprintf(stderr, "[%s] -> %s\n", caption.c_str(), answerName(a));
        std::fflush(stderr);
        return a;
    }
    std::unique_ptr<IProgressWindow> progress(const ProgressOptions& options) override {
        return std::make_unique<ConsoleProgress>(options);
    }
};

std::mutex g_scriptMutex;  // guards the scripted responder's records

class ScriptedProgress : public IProgressWindow {
public:
    // Keeps a reference to the responder's progressLog, so the responder must outlive every window
    // it hands out.
    explicit ScriptedProgress(std::vector<std::string>& log) : m_log(log) {}
    ~ScriptedProgress() override { close(); }
    void setRange(int low, int high) override { add("range:" + std::to_string(low) + "-" + std::to_string(high)); }
    void setStep(int) override {}
    void stepIt() override { add("step"); }
    void setPos(int pos) override { add("pos:" + std::to_string(pos)); }
    void setText(const std::string& text) override { add("text:" + text); }
    void close() override {
        if (m_closed) return;
        m_closed = true;
        add("close");
    }

private:
    void add(std::string entry) {
        std::lock_guard lock(g_scriptMutex);
        m_log.push_back(std::move(entry));
    }
    std::vector<std::string>& m_log;
    bool m_closed = false;
};

}  // namespace

std::unique_ptr<IUserInteraction> makeConsoleUserInteraction() {
    // An installed factory takes precedence; each call builds a new instance.
    if (auto factory = g_consoleFactory.load()) return factory();
    return std::make_unique<ConsoleUserInteraction>();
}

void setConsoleUserInteractionFactory(std::unique_ptr<IUserInteraction> (*factory)()) {
    g_consoleFactory.store(factory);
}

MbAnswer ScriptedUserInteraction::messageBox(const std::string& text, const std::string& caption, MbIcon icon,
                                             MbButtons buttons) {
    std::lock_guard lock(g_scriptMutex);
    // Every box is recorded, whether or not an answer is queued.
    boxes.push_back(Box{text, caption, icon, buttons});
    // Answers are consumed in order; once the queue is empty, each later box gets defaultAnswer.
    if (answers.empty()) return defaultAnswer;
    MbAnswer a = answers.front();
    answers.erase(answers.begin());
    return a;
}

std::unique_ptr<IProgressWindow> ScriptedUserInteraction::progress(const ProgressOptions& options) {
    {
        std::lock_guard lock(g_scriptMutex);
        // Logged under the same mutex as the window's own entries, so progressLog keeps calls in
        // order across threads.
        progressLog.push_back("open:" + options.title);
        if (!options.text.empty()) progressLog.push_back("text:" + options.text);
    }
    // The window is built outside the lock; each of its entries takes g_scriptMutex itself.
    return std::make_unique<ScriptedProgress>(progressLog);
}

}  // namespace qora
