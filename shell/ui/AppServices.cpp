/*
 * Lookups on the services' tables that answer an unregistered slot or command with an empty result
 * instead of inserting an entry.
 */
#include "shell/ui/AppServices.h"

namespace qora {

const PageCreator& PageRegistry::creator(PageSlot slot) const {
    // A shared empty creator is returned for a missing slot, so callers test it before calling it.
    static const PageCreator none;
    const auto it = m_creators.find(slot);
    return it == m_creators.end() ? none : it->second;
}

bool PageRegistry::shown(PageSlot slot, const NicRecord& record) const {
    const auto it = m_rules.find(slot);
    // A record is shown only when a rule exists for the slot, is non-empty and answers true.
    return it != m_rules.end() && it->second && it->second(record);
}

const CommandTable::Handler* CommandTable::find(unsigned command) const {
    const auto it = m_handlers.find(command);
    return it == m_handlers.end() || !it->second ? nullptr : &it->second;
}

}  // namespace qora
