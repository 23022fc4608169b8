#pragma once
// The pages an adapter's property view hosts come from several areas. Each area registers
// a creator for its slot at program start; the property views ask for the slot and show a
// plain placeholder while no area has registered it.

#include <functional>

#include "adapter/NicRecord.h"

class CPropertyViewPage;
class QWidget;

namespace qora {

enum class PageSlot { Setting, Diagnostics, WakeUp, LinkAnalysis, CableAnalysis };

using PageCreator = std::function<CPropertyViewPage*(NicRecord& record, QWidget* parent)>;

void setPageCreator(PageSlot slot, PageCreator creator);
// Empty when no area registered the slot.
const PageCreator& pageCreator(PageSlot slot);

// The analysis pages are kept without a tab; an area may give a rule (an option of its own)
// under which a record's view shows them as tabs after all. Empty: never shown.
using PageShownRule = std::function<bool(const NicRecord& record)>;
void setPageShownRule(PageSlot slot, PageShownRule rule);
bool pageShown(PageSlot slot, const NicRecord& record);

}  // namespace qora
