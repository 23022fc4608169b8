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

}  // namespace qora
