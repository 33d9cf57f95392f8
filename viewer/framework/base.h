// base.h - the core of the viewer's small document/view framework on Qt:
// basic types, runtime classes for dynamic creation, command targets with
// their command maps, and the enable-state record CCmdUI.
//
// A command is a number. Every class that can answer commands derives from
// CCmdTarget and fills its map in its constructor with OnCommand (a handler)
// and OnUpdateCommandUI (an enable handler). Maps of derived classes are
// searched before those of their bases. The main frame routes a command along
// the active view, its document, the child frame, the application and itself
// (see CMDIFrameWnd::CommandRoute); the first target with a handler runs it.
#pragma once

#include <QString>

#include <functional>
#include <vector>

using UINT = unsigned int;
using BOOL = int;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
using LPARAM = long;

class CObject;

// What dynamic creation needs of a class: its name and a factory.
struct CRuntimeClass {
    const char* m_lpszClassName;
    CObject* (*m_pfnCreateObject)();
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

class CObject {
  public:
    virtual ~CObject() = default;
};

#define DECLARE_DYNCREATE(cls)       \
  public:                            \
    static CObject* CreateObject() { \
        return new cls;              \
    }                                \
    static const CRuntimeClass class##cls;

#define IMPLEMENT_DYNCREATE(cls) const CRuntimeClass cls::class##cls = {#cls, &cls::CreateObject};
#define RUNTIME_CLASS(cls) (&cls::class##cls)

// The enable state of one command as its enable handler leaves it.
class CCmdUI {
  public:
    explicit CCmdUI(UINT id) : m_nID(id) {}
    virtual ~CCmdUI() = default;
    virtual void Enable(BOOL on = TRUE) { m_bEnabled = on != FALSE; }
    virtual void SetCheck(int check = 1) {
        m_nCheck = check;
        m_bCheckSet = true;
    }
    virtual void SetText(const QString& text) {
        m_strText = text;
        m_bTextSet = true;
    }

    UINT m_nID;                // the command asked about
    bool m_bEnabled = false;   // result: enabled
    int m_nCheck = 0;          // result: 0 clear, 1 checked
    bool m_bCheckSet = false;  // the handler set a check state
    QString m_strText;         // result: new text when m_bTextSet
    bool m_bTextSet = false;
};

class CCmdTarget : public CObject {
  public:
    // Runs the handler for id when this target's map has one; returns TRUE then.
    virtual BOOL OnCmdMsg(UINT id);
    // Runs the enable handler for id when the map has one; returns TRUE then.
    virtual BOOL OnUpdateCmdMsg(UINT id, CCmdUI* pCmdUI);
    // TRUE when the map has a command handler for id.
    BOOL HasCommandHandler(UINT id) const;

  protected:
    // Map entries; call them from the constructor. Derived entries win.
    template <class T>
    void OnCommand(UINT id, void (T::*fn)()) {
        AddEntry(id, id, [this, fn](UINT) { (static_cast<T*>(this)->*fn)(); }, {});
    }
    template <class T>
    void OnCommandRange(UINT first, UINT last, void (T::*fn)(UINT)) {
        AddEntry(first, last, [this, fn](UINT id) { (static_cast<T*>(this)->*fn)(id); }, {});
    }
    template <class T>
    void OnUpdateCommandUI(UINT id, void (T::*fn)(CCmdUI*)) {
        OnUpdateCommandUIRange(id, id, fn);
    }
    template <class T>
    void OnUpdateCommandUIRange(UINT first, UINT last, void (T::*fn)(CCmdUI*)) {
        AddEntry(first, last, {}, [this, fn](CCmdUI* ui) { (static_cast<T*>(this)->*fn)(ui); });
    }

  private:
    struct Entry {
        UINT first;
        UINT last;
        std::function<void(UINT)> command;    // empty for an enable-only entry
        std::function<void(CCmdUI*)> update;  // empty for a command-only entry
    };
    void AddEntry(UINT first, UINT last, std::function<void(UINT)> command,
                  std::function<void(CCmdUI*)> update);
    std::vector<Entry> m_entries;  // in order of registration; searched from the end
};

// Asks the targets in route order for the enable state of id: the first enable
// handler decides; without one the command is enabled when some target on the
// route has a handler for it, and disabled otherwise.
void RouteUpdate(const std::vector<CCmdTarget*>& route, CCmdUI* pCmdUI);
// Runs the first handler for id on the route; FALSE when nobody handles it.
BOOL RouteCommand(const std::vector<CCmdTarget*>& route, UINT id);
