/*
 * Keeps one page creator and one shown-rule per PageSlot in two function-local static arrays,
 * which the setters fill and the getters read; a slot never set keeps an empty function.
 */
#include "info/ui/PageSlots.h"

#include <array>

namespace qora {

namespace {
// Five entries, one per PageSlot enumerator, indexed by the enum's value, from Setting at 0 to
// CableAnalysis at 4.
std::array<PageCreator, 5>& slots() {
    static std::array<PageCreator, 5> all;
    return all;
}

std::array<PageShownRule, 5>& shownRules() {
    static std::array<PageShownRule, 5> all;
    return all;
}
}  // namespace

void setPageCreator(PageSlot slot, PageCreator creator) {
    slots()[static_cast<int>(slot)] = std::move(creator);
}

const PageCreator& pageCreator(PageSlot slot) {
    return slots()[static_cast<int>(slot)];
}

void setPageShownRule(PageSlot slot, PageShownRule rule) {
    shownRules()[static_cast<int>(slot)] = std::move(rule);
}

bool pageShown(PageSlot slot, const NicRecord& record) {
    const PageShownRule& rule = shownRules()[static_cast<int>(slot)];
    // An unset rule counts as not shown, so an empty function is never called.
    return rule && rule(record);
}

}  // namespace qora
