#pragma once
// qoractl's standard output and error, made safe for a terminal: what a command prints may
// hold text from the machine's state or a driver (a VLAN name, an adapter name, a holder's
// name), and none of it may move the cursor, retitle the window or hide what was printed.
// Control characters other than line feed and tab (C0, DEL, and C1 in its UTF-8 form) are
// shown escaped, as escapeControlCharacters does; everything else passes unchanged.

#include <ostream>
#include <streambuf>
#include <string>

#include "platform/Utf8.h"

namespace qoractl {

class TerminalSafeBuffer : public std::streambuf {
public:
    explicit TerminalSafeBuffer(std::streambuf* to) : m_to(to) {}
    ~TerminalSafeBuffer() override {
        if (m_pendingC2) m_to->sputc(static_cast<char>(0xC2));
        m_to->pubsync();
    }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        const char ch = static_cast<char>(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::string out;
        out.reserve(static_cast<std::size_t>(n));
        for (std::streamsize i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (m_pendingC2) {
                m_pendingC2 = false;
                if (c >= 0x80 && c < 0xA0) {  // a C1 control written as UTF-8
                    out += qora::escapeControlCharacters(std::string{'\xC2', static_cast<char>(c)});
                    continue;
                }
                out += '\xC2';
            }
            if (c == 0xC2)
                m_pendingC2 = true;
            else if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F)
                out += qora::escapeControlCharacters(std::string(1, static_cast<char>(c)));
            else
                out += static_cast<char>(c);
        }
        if (m_to->sputn(out.data(), static_cast<std::streamsize>(out.size())) !=
            static_cast<std::streamsize>(out.size()))
            return 0;
        return n;
    }
    int sync() override { return m_to->pubsync(); }

private:
    std::streambuf* m_to;
    bool m_pendingC2 = false;  // the first byte of a character that may be a C1 control
};

// Puts the filter in front of a stream for the object's lifetime.
class TerminalSafeStream {
public:
    explicit TerminalSafeStream(std::ostream& s) : m_stream(s), m_buffer(s.rdbuf()) { s.rdbuf(&m_buffer); }
    ~TerminalSafeStream() {
        m_stream.flush();
        m_stream.rdbuf(m_original);
    }
    TerminalSafeStream(const TerminalSafeStream&) = delete;
    TerminalSafeStream& operator=(const TerminalSafeStream&) = delete;

private:
    std::ostream& m_stream;
    std::streambuf* m_original = m_stream.rdbuf();
    TerminalSafeBuffer m_buffer;
};

}  // namespace qoractl
