#include "info/ui/PageSlots.h"

#include <array>

namespace qora {

namespace {
std::array<PageCreator, 5>& slots() {
    static std::array<PageCreator, 5> all;
    return all;
}
}  // namespace

void setPageCreator(PageSlot slot, PageCreator creator) { slots()[static_cast<int>(slot)] = std::move(creator); }

const PageCreator& pageCreator(PageSlot slot) { return slots()[static_cast<int>(slot)]; }

}  // namespace qora
