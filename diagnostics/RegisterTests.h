#pragma once
// The register-level test items of the Diagnostics page (1 pass, 0 fail). They run on the
// diagnostics worker while the adapter is in register-access mode; waits go through the
// platform clock.
//
// makersAdapter: a refused vendor request fails the test. Otherwise (another maker's adapter,
// whose driver has no such requests) the test returns why it cannot run (RowUnsupported),
// and the cable-link test judges the link the driver reports instead.

#include <cstdint>

namespace qora::diag {

int MacRegisterTest(bool makersAdapter = true);
int PhyRegisterTest(bool makersAdapter = true);
int CableLinkTest(bool makersAdapter = true);

// Parts of the cable-link test, for the tests.
bool waitForAutoNegotiation(std::uint32_t revision);
// Forced media from the driver's media type; does nothing when type or revision cannot be read.
void applyForcedMedia();
void applyMacDuplex(std::uint32_t revision, bool full);

// Media types of OID_CUSTOM_MEDIA_TYPE.
enum MediaType : std::uint32_t { MediaAuto = 0, Media100Half = 1, Media100Full = 2, Media10Half = 3, Media10Full = 4 };

}  // namespace qora::diag
