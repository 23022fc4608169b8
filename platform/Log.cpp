/*
 * Gates log lines on the QORA_LOG list and writes each enabled line to stderr. caught turns the
 * exception currently being handled into text through currentExceptionText.
 */
#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace qora {

namespace {

bool listed(std::string_view list, std::string_view name) {
    std::size_t at = 0;
    while (at < list.size()) {
        // Words may be separated by commas or spaces. A run of separators yields empty words,
        // which match nothing.
        const std::size_t end = list.find_first_of(", ", at);
        const std::string_view word = list.substr(at, end == std::string_view::npos ? list.npos : end - at);
        if (word == name || word == "all") return true;
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return false;
}

}  // namespace

bool LogCategory::enabled() const noexcept {
    const char* list = std::getenv("QORA_LOG");
    return list && *list && listed(list, m_name);
}

void LogCategory::write(std::string_view message) const noexcept {
    if (!enabled()) return;
    try {
        // One write per line, so lines of several threads do not interleave.
        std::string line = std::string("qora.") + m_name + ": ";
        line.append(message);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    } catch (const std::exception&) {
        // This fallback builds no string, so it still prints when allocating the line failed.
        std::fprintf(stderr, "qora.%s: (out of memory for the message)\n", m_name);
    }
}

void LogCategory::caught(std::string_view what) const noexcept {
    if (!enabled()) return;
    try {
        std::string message(what);
        message += ": ";
        message += currentExceptionText();
        write(message);
    } catch (const std::exception&) {
        write(what);
    }
}

std::string currentExceptionText() {
    try {
        // Rethrowing the current exception lets the catch clauses sort it. Outside a handler, the
        // function returns "no exception".
        if (auto e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
    return "no exception";
}

}  // namespace qora
