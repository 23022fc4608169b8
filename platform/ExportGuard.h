#pragma once
// The one guard of every function a stand-in library exports to C callers: an exception
// never unwinds into the caller. It is logged under the library's category and the call
// returns its failure value (after onFailure, which records a last-error code, say).

#include <utility>

#include "platform/Log.h"

namespace qora {

template <class R, class Body>
R guardExport(const LogCategory& log, const char* entry, R onError, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        log.caught(entry);
        return onError;
    }
}

template <class R, class Body, class OnFailure>
R guardExport(const LogCategory& log, const char* entry, R onError, Body&& body, OnFailure&& onFailure) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        log.caught(entry);
        onFailure();
        return onError;
    }
}

}  // namespace qora
