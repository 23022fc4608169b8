/*
 * Turns the platform's message boxes and progress windows into single lines on standard error.
 * Every text first goes through commandLineText, which flattens it into one line and drops button
 * instructions. It then goes through say, which serializes writers with a mutex and skips a line
 * equal to the last one printed. A message box takes its answer from consoleAnswer and reports
 * that answer after its text. The progress object keeps only its texts and ignores ranges, steps
 * and positions. The last-line state is shared by every box and progress object in the process.
 */
#include "tools/qoractl/CommandLineUi.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace qoractl {

namespace {

std::mutex g_lines;  // keeps lines of concurrent boxes apart
// This is the last line printed by any box or progress object, and it is read and written only
// under g_lines.
std::string g_lastLine;

// A space must follow the word, so "Clicked" or a bare "Click" does not match, while "Click OK to
// go on." matches "Click".
bool startsWithWord(const std::string& s, const char* word) {
    const std::string w(word);
    return s.size() > w.size() && s.compare(0, w.size(), w) == 0 && s[w.size()] == ' ';
}

// One line to standard error, unless it repeats the line before it (a progress window's title
// and its first text are often the same).
void say(const std::string& text) {
    const std::string line = commandLineText(text);
    std::lock_guard lock(g_lines);
    // An empty result (every sentence dropped) and an exact repeat print nothing. The check and
    // the update happen under the lock, so two threads cannot both print the same line.
    if (line.empty() || line == g_lastLine) return;
    g_lastLine = line;
    std::fprintf(stderr, "qoractl: %s\n", line.c_str());
    std::fflush(stderr);
}

class Progress : public qora::IProgressWindow {
public:
    // The window's title is no line of its own: its texts say what happens.
    explicit Progress(const qora::ProgressOptions& o) { say(o.text); }
    void setRange(int, int) override {}
    void setStep(int) override {}
    void stepIt() override {}
    void setPos(int) override {}
    void setText(const std::string& text) override { say(text); }
    void close() override {}
};

const char* answerWord(qora::MbAnswer a) {
    switch (a) {
        case qora::MbAnswer::Yes:
            return "yes";
        case qora::MbAnswer::No:
            return "no";
        case qora::MbAnswer::Cancel:
            return "cancel";
        case qora::MbAnswer::Retry:
            return "retry";
        case qora::MbAnswer::Ok:
            break;
    }
    return "ok";
}

class CommandLineUi : public qora::IUserInteraction {
public:
    qora::MbAnswer messageBox(const std::string& text, const std::string&, qora::MbIcon,
                              qora::MbButtons buttons) override {
        // The answer is decided before printing, so the line can say which one was taken.
        const qora::MbAnswer a = qora::consoleAnswer(buttons);
        // A box with only OK asks nothing, so its text stands alone.
        if (buttons == qora::MbButtons::Ok)
            say(text);
        else
            say(commandLineText(text) + " (answered " + answerWord(a) + "; QORA_MSGBOX_ANSWER sets the answer)");
        return a;
    }
    std::unique_ptr<qora::IProgressWindow> progress(const qora::ProgressOptions& options) override {
        return std::make_unique<Progress>(options);
    }
};

}  // namespace

std::string commandLineText(const std::string& text) {
    // Sentences split at ". " and line breaks; those addressed to a window's buttons go.
    std::string out, sentence;
    // flush trims spaces at both ends of the sentence and drops it if it starts with a button
    // instruction. Otherwise it appends the sentence after the joiner, unless it is the first one
    // kept.
    auto flush = [&](const char* joiner) {
        std::size_t b = sentence.find_first_not_of(' ');
        std::string s = b == std::string::npos ? std::string() : sentence.substr(b);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        sentence.clear();
        if (s.empty() || startsWithWord(s, "Click") || startsWithWord(s, "Press") || startsWithWord(s, "Please click"))
            return;
        if (!out.empty()) out += joiner;
        out += s;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            flush(" ");
        } else if (c == '.' && i + 1 < text.size() && text[i + 1] == ' ') {
            sentence += '.';
            flush(" ");
        } else if (c == '\t') {
            sentence += ' ';
        } else if (c >= 0x20 && c != 0x7F) {
            sentence += static_cast<char>(c);
        }
    }
    flush(" ");
    return out;
}

std::unique_ptr<qora::IUserInteraction> makeCommandLineUi() {
    return std::make_unique<CommandLineUi>();
}

}  // namespace qoractl
