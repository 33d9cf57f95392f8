// resources.h - the resource tables a program gives the framework: menus,
// accelerators, toolbars and their bitmaps, strings, icons, dialogs and the
// version block. The program registers one ResourceTables with
// AfxSetResources before its application starts; the framework looks
// resources up by number.
#pragma once

#include "base.h"

#include <QString>

#include <Qt>
#include <vector>

enum class MenuEntryKind { Popup, EndPopup, Item, Separator };

// Menus are written flat: Popup "text", its items, EndPopup.
struct MenuEntry {
    MenuEntryKind kind;
    UINT id = 0;            // command number of an item
    const char* text = "";  // "&" marks the mnemonic; "\t" starts the key text
    bool grayed = false;    // shown disabled until something replaces it
};

struct MenuResource {
    UINT id;
    std::vector<MenuEntry> entries;
};

// One accelerator: a virtual key with its modifiers, and its command.
struct AccelEntry {
    Qt::KeyboardModifiers modifiers;
    Qt::Key key;
    UINT command;
};

struct AccelResource {
    UINT id;
    std::vector<AccelEntry> entries;
};

// A toolbar: buttons in order (0 is a separator) and their pictures side by
// side in the bitmap of the same number.
struct ToolbarResource {
    UINT id;
    int buttonWidth;
    int buttonHeight;
    std::vector<UINT> items;
};

// Pictures are XPM images kept as C arrays.
struct BitmapResource {
    UINT id;
    const char* const* xpm;
};

// An icon group: the same picture at 32 x 32 and 16 x 16 pixels.
struct IconResource {
    UINT id;
    const char* const* xpm32;
    const char* const* xpm16;
};

struct StringResource {
    UINT id;
    const char* text;
};

enum class DialogControlKind { Icon, Static, DefPushButton, PushButton };

// Positions and sizes in dialog units.
struct DialogControl {
    DialogControlKind kind;
    const char* text;  // for an icon: unused
    UINT id;           // control number; for an icon the icon's resource number
    int x, y, cx, cy;
};

struct DialogResource {
    UINT id;
    const char* caption;
    const char* fontName;
    int fontPoints;
    int x, y, cx, cy;
    unsigned style;
    std::vector<DialogControl> controls;
};

struct VersionResource {
    unsigned fileVersion[4];
    unsigned productVersion[4];
    std::vector<std::pair<const char*, const char*>> strings;  // name, text
};

struct ResourceTables {
    std::vector<MenuResource> menus;
    std::vector<AccelResource> accelerators;
    std::vector<ToolbarResource> toolbars;
    std::vector<BitmapResource> bitmaps;
    std::vector<IconResource> icons;
    std::vector<StringResource> strings;
    std::vector<DialogResource> dialogs;
    VersionResource version;
};

void AfxSetResources(const ResourceTables* tables);
const ResourceTables* AfxGetResources();
// The string of that number; empty when there is none.
QString AfxLoadString(UINT id);
// Part index of a string made of parts separated by newlines (empty beyond).
QString AfxStringPart(const QString& text, int index);
const MenuResource* AfxFindMenu(UINT id);
const AccelResource* AfxFindAccelerators(UINT id);
const ToolbarResource* AfxFindToolbar(UINT id);
const BitmapResource* AfxFindBitmap(UINT id);
const IconResource* AfxFindIcon(UINT id);
const DialogResource* AfxFindDialog(UINT id);

class QIcon;
// The icon group of that number as a QIcon (null icon when missing).
QIcon AfxLoadIcon(UINT id);
