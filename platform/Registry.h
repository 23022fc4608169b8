#pragma once
// Registry access. Keys are addressed by hive and backslash path; names compare
// case-insensitively and keep the case they were created with.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace qora {

enum class Hive { LocalMachine, CurrentUser };

enum RegType : DWORD {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

struct RegValue {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;  // REG_SZ: text + NUL; REG_MULTI_SZ: each + NUL, then NUL; REG_DWORD: 4 bytes LE
};

// Every call returns a Win32 error code (err::Success on success).
class IRegistry {
public:
    virtual ~IRegistry() = default;

    virtual bool keyExists(Hive hive, const std::string& path) = 0;
    // Creates every missing key along the path.
    virtual DWORD createKey(Hive hive, const std::string& path) = 0;
    // Deletes a key and everything below it.
    virtual DWORD deleteKey(Hive hive, const std::string& path) = 0;

    // Size query first: with data == nullptr only *size (and *type) are filled.
    // With a buffer too small: err::MoreData and *size = bytes needed.
    virtual DWORD queryValue(Hive hive, const std::string& path, const std::string& name, DWORD* type, void* data,
                             DWORD* size) = 0;
    virtual DWORD setValue(Hive hive, const std::string& path, const std::string& name, DWORD type, const void* data,
                           DWORD size) = 0;
    virtual DWORD deleteValue(Hive hive, const std::string& path, const std::string& name) = 0;

    // Enumeration by index; err::NoMoreItems past the end. Order is creation order.
    virtual DWORD enumKey(Hive hive, const std::string& path, DWORD index, std::string& name) = 0;
    virtual DWORD enumValue(Hive hive, const std::string& path, DWORD index, RegValue& value) = 0;
};

// Convenience reads and writes on top of IRegistry (no state of their own).
namespace reg {
bool readString(IRegistry& r, Hive h, const std::string& path, const std::string& name, std::string& out,
                DWORD maxBytes = 0x10000);
bool readDword(IRegistry& r, Hive h, const std::string& path, const std::string& name, DWORD& out);
bool readMultiString(IRegistry& r, Hive h, const std::string& path, const std::string& name,
                     std::vector<std::string>& out);
bool readBinary(IRegistry& r, Hive h, const std::string& path, const std::string& name, std::vector<std::uint8_t>& out);
DWORD writeString(IRegistry& r, Hive h, const std::string& path, const std::string& name, const std::string& v);
DWORD writeDword(IRegistry& r, Hive h, const std::string& path, const std::string& name, DWORD v);
DWORD writeMultiString(IRegistry& r, Hive h, const std::string& path, const std::string& name,
                       const std::vector<std::string>& v);
std::vector<std::uint8_t> encodeMultiString(const std::vector<std::string>& v);
std::vector<std::string> decodeMultiString(const std::uint8_t* data, std::size_t size);
}  // namespace reg

}  // namespace qora
