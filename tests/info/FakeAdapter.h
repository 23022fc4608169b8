/*
 * Stands in for the driver behind IAdapterQuery. Tests script an Answer per OID with set, setText
 * or fail, and the page under test reads them through query or queryDword. Each answer holds a
 * status and the bytes returned on success, and an OID with no answer reports
 * NDIS_STATUS_INVALID_OID. The requests counter grows on every query, whatever its outcome, so a
 * test can prove that a page made no driver calls. healthyAdapter fills in a full set of answers,
 * and a test's own set or fail calls made afterwards replace them.
 */
#pragma once
// A scripted driver for the information pages: answers per OID, a count of requests.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "adapter/driver/Ndis.h"
#include "info/AdapterQuery.h"

namespace qora::test {

class FakeAdapter : public info::IAdapterQuery {
public:
    // A nonzero status is returned as the query's result, and the bytes are then ignored.
    struct Answer {
        std::uint32_t status = ndis::NDIS_STATUS_SUCCESS;
        std::vector<std::uint8_t> bytes;
    };

    // Stores the first width bytes of value as they lie in memory, which on a little-endian host
    // are the low-order bytes. A width of 8 scripts a 64-bit counter.
    void set(std::uint32_t oid, std::uint64_t value, unsigned width = 4) {
        Answer a;
        a.bytes.resize(width);
        std::memcpy(a.bytes.data(), &value, width);
        answers[oid] = a;
    }
    // A trailing NUL is stored, so the answer is one byte longer than the text.
    void setText(std::uint32_t oid, const std::string& s) {
        answers[oid] = Answer{ndis::NDIS_STATUS_SUCCESS, std::vector<std::uint8_t>(s.begin(), s.end())};
        answers[oid].bytes.push_back(0);
    }
    void fail(std::uint32_t oid, std::uint32_t status) { answers[oid] = Answer{status, {}}; }

    // On any failure, value is overwritten with 0xFFFFFFFF rather than left holding whatever was
    // copied.
    std::uint32_t queryDword(std::uint32_t oid, std::uint32_t& value) override {
        std::uint32_t needed = 0;
        std::uint32_t s = query(oid, &value, 4, needed);
        if (s) value = 0xFFFFFFFF;
        return s;
    }
    std::uint32_t query(std::uint32_t oid, void* buffer, std::uint32_t length, std::uint32_t& needed) override {
        ++requests;
        auto it = answers.find(oid);
        if (it == answers.end()) return ndis::NDIS_STATUS_INVALID_OID;
        const Answer& a = it->second;
        if (a.status) return a.status;
        // An 8-byte answer read into a 4-byte buffer is allowed and gets its first 4 bytes. Any
        // other short buffer fails with needed set to one more than the answer's size, so the
        // caller must retry with at least that length.
        if (length < a.bytes.size() && !(a.bytes.size() == 8 && length == 4)) {
            needed = static_cast<std::uint32_t>(a.bytes.size()) + 1;
            return ndis::NDIS_STATUS_BUFFER_TOO_SHORT;
        }
        std::memcpy(buffer, a.bytes.data(), length < a.bytes.size() ? length : a.bytes.size());
        return ndis::NDIS_STATUS_SUCCESS;
    }

    std::map<std::uint32_t, Answer> answers;
    int requests = 0;
};

// Every standard OID answered as a healthy 100 Mbit/s full-duplex adapter would, without
// vendor OIDs unless asked.
inline void healthyAdapter(FakeAdapter& a, bool vendor) {
    using namespace ndis;
    // Every general OID in this range answers zero, except 0x00010112, which is then made unknown.
    for (std::uint32_t oid = 0x00010102; oid <= 0x00010116; ++oid) a.set(oid, 0);
    a.fail(0x00010112, NDIS_STATUS_INVALID_OID);
    // 1000000 in units of 100 bit/s, the 100 Mbit/s that the page tests expect.
    a.set(OID_GEN_LINK_SPEED, 1000000);
    a.setText(OID_GEN_VENDOR_DESCRIPTION, "Test adapter");
    for (std::uint32_t oid = 0x00020101; oid <= 0x00020105; ++oid) a.set(oid, 0);
    // These counters answer with 8 bytes.
    for (std::uint32_t oid = 0x00020201; oid <= 0x0002020C; ++oid) a.set(oid, 0, 8);
    a.set(0x0002020D, 0);
    a.set(0x0002020E, 0);
    for (std::uint32_t oid :
         {0x01020101u, 0x01020102u, 0x01020103u, 0x01020203u, 0x01020204u, 0x01020205u, 0x01020206u})
        a.set(oid, 0);
    const std::uint8_t mac[6] = {0x00, 0x1F, 0x3D, 0x10, 0x01, 0x01};
    // The address is stored as its 6 raw bytes, with no NUL.
    a.answers[OID_802_3_CURRENT_ADDRESS] = {NDIS_STATUS_SUCCESS, std::vector<std::uint8_t>(mac, mac + 6)};
    if (!vendor) return;
    for (std::uint32_t oid = 0xFF1F3D30; oid <= 0xFF1F3D6C; ++oid) a.set(oid, 0);
    // Duplex 1 is what the page tests show as full duplex.
    a.set(OID_CUSTOM_DUPLEX_MODE, 1);
    a.setText(OID_CUSTOM_DRIVER_NAME, "Test NDIS Driver");
    a.set(OID_CUSTOM_DRIVER_BUILD, 7);
}

}  // namespace qora::test
