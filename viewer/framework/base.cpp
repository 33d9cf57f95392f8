// base.cpp - command maps and command routing.
#include "base.h"

#include <utility>

void CCmdTarget::AddEntry(UINT first, UINT last, std::function<void(UINT)> command,
                          std::function<void(CCmdUI*)> update) {
    // Entries are only appended, and lookups run from the back. A derived constructor runs after
    // its base, so an entry it adds for the same id is found first.
    m_entries.push_back({first, last, std::move(command), std::move(update)});
}

BOOL CCmdTarget::OnCmdMsg(UINT id) {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        // An entry with no command function is an enable-only entry. Skipping it lets a handler
        // registered earlier for the same id still be reached.
        if (it->command && id >= it->first && id <= it->last) {
            // Copy first: a handler may close the window that owns this map.
            auto handler = it->command;
            handler(id);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CCmdTarget::OnUpdateCmdMsg(UINT id, CCmdUI* pCmdUI) {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (it->update && id >= it->first && id <= it->last) {
            it->update(pCmdUI);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CCmdTarget::HasCommandHandler(UINT id) const {
    for (const Entry& entry : m_entries) {
        if (entry.command && id >= entry.first && id <= entry.last) return TRUE;
    }
    return FALSE;
}

void RouteUpdate(const std::vector<CCmdTarget*>& route, CCmdUI* pCmdUI) {
    // Null targets are passed over, since a route can carry a null application pointer.
    for (CCmdTarget* target : route) {
        if (target && target->OnUpdateCmdMsg(pCmdUI->m_nID, pCmdUI)) return;
    }
    // Fallback when no target has an enable handler: the command is enabled if any target has a
    // command handler. For example, ID_WINDOW_CASCADE has only OnCommand in the main frame, so it
    // comes out enabled.
    bool handled = false;
    for (CCmdTarget* target : route) {
        if (target && target->HasCommandHandler(pCmdUI->m_nID)) handled = true;
    }
    pCmdUI->Enable(handled ? TRUE : FALSE);
}

BOOL RouteCommand(const std::vector<CCmdTarget*>& route, UINT id) {
    for (CCmdTarget* target : route) {
        if (target && target->OnCmdMsg(id)) return TRUE;
    }
    return FALSE;
}
