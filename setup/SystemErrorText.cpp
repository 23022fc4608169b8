/*
 * Turns an error code into a table text: known codes map through a fixed list to their own string,
 * and any other code is printed into the ErrUnknown format. systemErrorReport puts the failing
 * step and that text into SystemErrorFormat.
 */
#include "setup/SystemErrorText.h"

#include <cstdio>

#include "resources/StringTable.h"
#include "setup/SetupStrings.h"

namespace qora::setup {

std::string systemErrorText(DWORD code) {
    struct Entry {
        DWORD code;
        unsigned id;
    };
    static const Entry table[] = {
        {err::Success, ids::ErrSuccess},
        {err::FileNotFound, ids::ErrFileNotFound},
        {err::PathNotFound, ids::ErrPathNotFound},
        {err::AccessDenied, ids::ErrAccessDenied},
        {err::InvalidHandle, ids::ErrInvalidHandle},
        {err::NotEnoughMemory, ids::ErrNotEnoughMemory},
        {err::InvalidData, ids::ErrInvalidData},
        {err::InvalidParameter, ids::ErrInvalidParameter},
        {err::InsufficientBuffer, ids::ErrInsufficientBuffer},
        {err::NoMoreItems, ids::ErrNoMoreItems},
        {err::NotSupported, ids::ErrNotSupported},
        {err::NoSuchDevinst, ids::ErrNoSuchDevinst},
        {err::NoDriverSelected, ids::ErrNoDriverSelected},
        {err::InvalidClass, ids::ErrInvalidClass},
    };
    // A linear search in which the first entry with a matching code wins.
    for (const auto& e : table)
        if (e.code == code) return str(e.id);
    char buf[64];
    // snprintf cuts the formatted text to 63 characters when it is longer than the buffer.
    std::snprintf(buf, sizeof buf, loadString(ids::ErrUnknown), code);
    return buf;
}

std::string systemErrorReport(const std::string& step, DWORD code) {
    return fillTexts(str(ids::SystemErrorFormat), {step, systemErrorText(code)});
}

}  // namespace qora::setup
