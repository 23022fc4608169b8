/*
 * Reads and writes typed registry values on top of IRegistry. Every read goes through readRaw,
 * which asks for the size first, refuses values above a byte cap, then fetches into a buffer of
 * that size. The typed readers then check the value's type and shape. Multi-strings are stored as
 * NUL-terminated entries followed by one extra NUL, built and parsed by encodeMultiString and
 * decodeMultiString.
 */
#include "platform/Registry.h"

namespace qora::reg {

namespace {

// Reads a value of any type whose size does not exceed maxBytes.
bool readRaw(IRegistry& r, Hive h, const std::string& path, const std::string& name, DWORD& type,
             std::vector<std::uint8_t>& out, DWORD maxBytes) {
    DWORD size = 0;
    if (r.queryValue(h, path, name, &type, nullptr, &size) != err::Success) return false;
    if (size > maxBytes) return false;
    // A zero-size value leaves out empty, so the second call is passed nullptr; a failure then
    // does not count.
    out.assign(size, 0);
    // The value can change between the two calls; the second one reports the new size.
    if (r.queryValue(h, path, name, &type, out.empty() ? nullptr : out.data(), &size) != err::Success) {
        if (!out.empty()) return false;
    }
    // Trims to the size the second call reported, which is smaller if the value shrank in between.
    out.resize(size);
    return true;
}

}  // namespace

bool readString(IRegistry& r, Hive h, const std::string& path, const std::string& name, std::string& out,
                DWORD maxBytes) {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
    if (!readRaw(r, h, path, name, type, data, maxBytes)) return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return false;
    std::size_t len = 0;
    while (len < data.size() && data[len] != 0) ++len;
    out.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(len));
    return true;
}

bool readDword(IRegistry& r, Hive h, const std::string& path, const std::string& name, DWORD& out) {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
    if (!readRaw(r, h, path, name, type, data, 4)) return false;
    // A REG_BINARY value is accepted too, but only when it is exactly four bytes.
    if ((type != REG_DWORD && type != REG_BINARY) || data.size() != 4) return false;
    // Little-endian: bytes 01 02 00 00 give 0x201. Casting the top byte before shifting keeps
    // values of 0x80 and above out of signed int overflow.
    out = static_cast<DWORD>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24);
    return true;
}

bool readMultiString(IRegistry& r, Hive h, const std::string& path, const std::string& name,
                     std::vector<std::string>& out) {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
    if (!readRaw(r, h, path, name, type, data, 0x100000)) return false;
    if (type != REG_MULTI_SZ && type != REG_SZ && type != REG_EXPAND_SZ) return false;
    out = decodeMultiString(data.data(), data.size());
    return true;
}

bool readBinary(IRegistry& r, Hive h, const std::string& path, const std::string& name,
                std::vector<std::uint8_t>& out) {
    DWORD type = REG_NONE;
    // No type check: any value type up to 1 MiB is returned as raw bytes.
    return readRaw(r, h, path, name, type, out, 0x100000);
}

DWORD writeString(IRegistry& r, Hive h, const std::string& path, const std::string& name, const std::string& v) {
    // The size counts the terminating NUL.
    return r.setValue(h, path, name, REG_SZ, v.c_str(), static_cast<DWORD>(v.size() + 1));
}

DWORD writeDword(IRegistry& r, Hive h, const std::string& path, const std::string& name, DWORD v) {
    const std::uint8_t data[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                  static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    return r.setValue(h, path, name, REG_DWORD, data, 4);
}

DWORD writeMultiString(IRegistry& r, Hive h, const std::string& path, const std::string& name,
                       const std::vector<std::string>& v) {
    auto data = encodeMultiString(v);
    return r.setValue(h, path, name, REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size()));
}

std::vector<std::uint8_t> encodeMultiString(const std::vector<std::string>& v) {
    std::vector<std::uint8_t> out;
    for (const auto& s : v) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    // The closing NUL ends the list. An empty entry in v also writes a double NUL, so decoding
    // stops there.
    out.push_back(0);
    return out;
}

std::vector<std::string> decodeMultiString(const std::uint8_t* data, std::size_t size) {
    // Entries end at each NUL; an empty entry ends the list. A last entry without its
    // NUL (values written with an exact length) still counts.
    std::vector<std::string> out;
    std::size_t start = 0;
    // Running to i == size flushes a last entry without its NUL: "a\0b" gives {"a", "b"}.
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            if (i == start) break;
            out.emplace_back(reinterpret_cast<const char*>(data) + start, i - start);
            start = i + 1;
        }
    }
    return out;
}

}  // namespace qora::reg
