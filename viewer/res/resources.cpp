// resources.cpp - the VantikDemo resources as tables: menus 128 and 129,
// accelerators 128, toolbar 128 with its bitmap, the string table, dialog
// 100, icons 128 and 129 and the version block.
#include "resources.h"

#include "resource.h"

#include "framework/framework.h"

#include "icon128_16.xpm"
#include "icon128_32.xpm"
#include "icon129_16.xpm"
#include "icon129_32.xpm"
#include "toolbar128.xpm"

namespace {

using K = MenuEntryKind;

// Builds the program's resource tables (menus, accelerators, toolbar bitmap, icons, strings, the
// About dialog and the version block) and hands them out by const reference. Four small helpers
// make menu entries, MakeTables fills one ResourceTables value, and VantikDemoResources keeps that
// value in a function-local static, so the tables are built on the first call and shared after
// that. A menu is written as a flat list rather than a tree: Popup opens a submenu, End closes it,
// and every entry in between belongs to it. Each Popup therefore needs a matching End later in the
// same list.
MenuEntry Popup(const char* text) {
    return {K::Popup, 0, text, false};
}
// Closes the submenu opened by the nearest unmatched Popup; its id 0 and empty text are
// placeholders that carry no meaning.
MenuEntry End() {
    return {K::EndPopup, 0, "", false};
}
// grayed defaults to false; the tables pass true only for the "Recent File" placeholder, so it
// starts out disabled.
MenuEntry Item(UINT id, const char* text, bool grayed = false) {
    return {K::Item, id, text, grayed};
}
// A divider between groups of items, with no id and no text.
MenuEntry Separator() {
    return {K::Separator, 0, "", false};
}

constexpr const char* kCopyright = "Copyright (C) 2026 The Vantik developers";

// Builds every table by value into one ResourceTables; the only caller is VantikDemoResources, so
// this runs once per program.
ResourceTables MakeTables() {
    ResourceTables t;

    // The IDR_MAINFRAME menu is the short one: three Popup/End pairs (File, View, Help), with no
    // document commands.
    t.menus.push_back({IDR_MAINFRAME,
                       {Popup("&File"), Item(ID_FILE_OPEN, "&Open...\tCtrl+O"), Separator(),
                        Item(ID_FILE_MRU_FILE1, "Recent File", true), Separator(),
                        Item(ID_APP_EXIT, "E&xit"), End(), Popup("&View"),
                        Item(ID_VIEW_TOOLBAR, "&Toolbar"), Item(ID_VIEW_STATUS_BAR, "&Status Bar"),
                        End(), Popup("&Help"), Item(ID_APP_ABOUT, "&About Vantik..."), End()}});
    // The IDR_VANTIKTYPE menu holds the document commands in seven Popup/End pairs: File, Edit,
    // View, Color, Zones, Window and Help. Text after a tab is only the shortcut label shown in
    // the menu; the keys bound to commands are the ones listed in the accelerator table below.
    t.menus.push_back({IDR_VANTIKTYPE,
                       {Popup("&File"),
                        Item(ID_FILE_OPEN, "&Open...\tCtrl+O"),
                        Item(ID_FILE_CLOSE, "&Close"),
                        Item(ID_FILE_SAVE, "&Save\tCtrl+S"),
                        Item(ID_FILE_SAVE_AS, "Save &As..."),
                        Separator(),
                        Item(ID_FILE_MRU_FILE1, "Recent File", true),
                        Separator(),
                        Item(ID_APP_EXIT, "E&xit"),
                        End(),
                        Popup("&Edit"),
                        Item(ID_EDIT_COPY, "&Copy\tCtrl+C"),
                        Item(ID_EDIT_PASTE, "&Paste\tCtrl+V"),
                        End(),
                        Popup("&View"),
                        Item(ID_VIEW_TOOLBAR, "&Toolbar"),
                        Item(ID_VIEW_STATUS_BAR, "&Status Bar"),
                        Separator(),
                        Item(ID_VIEW_ZOOM_IN, "Zoom &In\tCtrl++"),
                        Item(ID_VIEW_ZOOM_OUT, "Zoom &Out\tCtrl+-"),
                        Item(ID_VIEW_ACTUAL_SIZE, "&Actual Size\tCtrl+0"),
                        Item(ID_VIEW_FIT_PAGE, "Fit &Page"),
                        Item(ID_VIEW_FIT_WIDTH, "Fit &Width"),
                        Separator(),
                        Item(ID_VIEW_SHOW_ZONES, "Show &Zones\tZ"),
                        Item(ID_VIEW_SHOW_ORIGINAL, "Show Ori&ginal\tSpace"),
                        Separator(),
                        Item(ID_PAGE_PREV, "P&revious Page\tPage Up"),
                        Item(ID_PAGE_NEXT, "&Next Page\tPage Down"),
                        End(),
                        Popup("Color"),
                        Item(ID_DECREASE_COLOR_DEPTH, "Decrease Color Depth"),
                        End(),
                        Popup("Zones"),
                        Item(ID_ZONES, "Zones"),
                        Item(ID_CLEAN_ZONES, "Clean Zones\tCtrl+L"),
                        End(),
                        Popup("&Window"),
                        Item(ID_WINDOW_NEW, "&New Window"),
                        Item(ID_WINDOW_CASCADE, "&Cascade"),
                        Item(ID_WINDOW_TILE_HORZ, "&Tile"),
                        Item(ID_WINDOW_ARRANGE, "&Arrange Icons"),
                        End(),
                        Popup("&Help"),
                        Item(ID_APP_ABOUT, "&About Vantik..."),
                        End()}});

    // Named locals keep each accelerator row short; every row is written as modifiers, key, then
    // command id.
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    // Some commands can be reached by more than one key. For example, ID_EDIT_COPY is bound to
    // both Ctrl+C and Ctrl+Insert, and ID_EDIT_UNDO to both Ctrl+Z and Alt+Backspace. Removing one
    // of these rows leaves the other key working.
    t.accelerators.push_back({IDR_MAINFRAME,
                              {{ctrl, Qt::Key_N, ID_FILE_NEW},
                               {ctrl, Qt::Key_O, ID_FILE_OPEN},
                               {ctrl, Qt::Key_S, ID_FILE_SAVE},
                               {ctrl, Qt::Key_P, ID_FILE_PRINT},
                               {ctrl, Qt::Key_Z, ID_EDIT_UNDO},
                               {ctrl, Qt::Key_X, ID_EDIT_CUT},
                               {ctrl, Qt::Key_C, ID_EDIT_COPY},
                               {ctrl, Qt::Key_V, ID_EDIT_PASTE},
                               {alt, Qt::Key_Backspace, ID_EDIT_UNDO},
                               {shift, Qt::Key_Delete, ID_EDIT_CUT},
                               {ctrl, Qt::Key_Insert, ID_EDIT_COPY},
                               {shift, Qt::Key_Insert, ID_EDIT_PASTE},
                               {Qt::NoModifier, Qt::Key_F6, ID_NEXT_PANE},
                               {shift, Qt::Key_F6, ID_PREV_PANE},
                               // Zoom keys; Ctrl+= is Ctrl++ without Shift.
                               {ctrl, Qt::Key_Plus, ID_VIEW_ZOOM_IN},
                               {ctrl, Qt::Key_Equal, ID_VIEW_ZOOM_IN},
                               {ctrl, Qt::Key_Minus, ID_VIEW_ZOOM_OUT},
                               {ctrl, Qt::Key_0, ID_VIEW_ACTUAL_SIZE},
                               {ctrl, Qt::Key_L, ID_CLEAN_ZONES}}});

    // ID_SEPARATOR entries in the command list are gaps, not buttons, so this list yields seven
    // buttons split by three separators.
    t.toolbars.push_back(
        {IDR_MAINFRAME,
         16,
         16,
         {ID_FILE_OPEN, ID_FILE_SAVE, ID_SEPARATOR, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE,
          ID_SEPARATOR, ID_FILE_PRINT, ID_SEPARATOR, ID_APP_ABOUT}});
    // The bitmap, the main icon and the IDR_MAINFRAME menu, accelerators and toolbar are all filed
    // under the same id; the document type's icon uses IDR_VANTIKTYPE like its menu.
    t.bitmaps.push_back({IDR_MAINFRAME, toolbar128});
    t.icons.push_back({IDR_MAINFRAME, icon128_32, icon128_16});
    t.icons.push_back({IDR_VANTIKTYPE, icon129_32, icon129_16});

    // Each entry maps an id to text. Where the text contains "\n", the part before it is the
    // status-bar prompt and the part after it is the tooltip; entries without "\n" give only the
    // first part. The IDR_VANTIKTYPE string is seven newline-separated fields, and the empty ones
    // still count as positions, so removing a "\n" shifts every later field. The sixteen
    // consecutive ids 57616 to 57631 all get the same prompt.
    t.strings = {
        // The program's own entries.
        {IDR_MAINFRAME, "Vantik DEMO"},
        {IDR_VANTIKTYPE, "\nVantikDEMO\nVantikDEMO\n\n\nVantikDEMO.Document\nVantikDEMO Document"},
        {ID_READ, "Read\nRead"},
        {ID_VIEW_PREFERENCES, "Show or hide the preferences bar\nToggle  Preferences Bar"},
        {ID_SETTINGS, "Settings\nSettings"},
        {ID_DECREASE_COLOR_DEPTH, "Decrease Color Depth\nDecrease Color Depth"},
        {ID_ZONES, "Borders\nBorders"},
        {ID_CLEAN_ZONES, "Correct the page in clean mode: whole banners only\nClean Zones"},
        {ID_VIEW_ZOOM_IN, "Show the image larger\nZoom In"},
        {ID_VIEW_ZOOM_OUT, "Show the image smaller\nZoom Out"},
        {ID_VIEW_ACTUAL_SIZE, "Show one image pixel per screen pixel\nActual Size"},
        {ID_VIEW_FIT_PAGE, "Show the whole page in the window\nFit Page"},
        {ID_VIEW_FIT_WIDTH, "Show the page as wide as the window\nFit Width"},
        {ID_VIEW_SHOW_ZONES, "Draw a box around each zone the engine corrected\nShow Zones"},
        {ID_VIEW_SHOW_ORIGINAL,
         "Switch between the corrected page and the page it came from\nShow Original"},
        {ID_PAGE_PREV, "Show the previous page of the file\nPrevious Page"},
        {ID_PAGE_NEXT, "Show the next page of the file\nNext Page"},
        {AFX_IDS_APP_TITLE, "Brantle DEMO"},
        {AFX_IDS_IDLEMESSAGE, "Ready"},
        // Prompts of the framework's commands: status-bar text, then tooltip.
        {57600, "Create a new document\nNew"},
        {57601, "Open an existing document\nOpen"},
        {57602, "Close the active document\nClose"},
        {57603, "Save the active document\nSave"},
        {57604, "Save the active document under another name\nSave As"},
        {57605, "Change the page layout for printing\nPage Setup"},
        {57606, "Choose the printer and its settings\nPrint Setup"},
        {57607, "Print the active document\nPrint"},
        {57609, "Show the page as it will be printed\nPrint Preview"},
        {57616, "Open this document"},
        {57617, "Open this document"},
        {57618, "Open this document"},
        {57619, "Open this document"},
        {57620, "Open this document"},
        {57621, "Open this document"},
        {57622, "Open this document"},
        {57623, "Open this document"},
        {57624, "Open this document"},
        {57625, "Open this document"},
        {57626, "Open this document"},
        {57627, "Open this document"},
        {57628, "Open this document"},
        {57629, "Open this document"},
        {57630, "Open this document"},
        {57631, "Open this document"},
        {57632, "Remove the selection\nRemove"},
        {57633, "Remove everything\nRemove All"},
        {57634, "Copy the selection to the clipboard\nCopy"},
        {57635, "Move the selection to the clipboard\nCut"},
        {57636, "Look for a piece of text\nFind"},
        {57637, "Insert what the clipboard holds\nPaste"},
        {57640, "Do the last action again\nRepeat"},
        {57641, "Replace one piece of text with another\nReplace"},
        {57642, "Select the whole document\nSelect All"},
        {57643, "Take back the last action\nUndo"},
        {57644, "Do again what was taken back\nRedo"},
        {57648, "Open one more window on the active document\nNew Window"},
        {57649, "Line up the icons of minimised windows\nArrange Icons"},
        {57650, "Lay the windows over one another, each title in view\nCascade Windows"},
        {57651, "Lay the windows side by side without overlap\nTile Windows"},
        {57652, "Lay the windows side by side without overlap\nTile Windows"},
        {57653, "Divide the active window into panes\nSplit"},
        {57664, "Display program information, version number and copyright\nAbout"},
        {57665, "Quit the application; prompts to save documents\nExit"},
        {57680, "Go to the next pane of the window\nNext Pane"},
        {57681, "Go back to the previous pane of the window\nPrevious Pane"},
        {59136, "EXT"},
        {59137, "CAP"},
        {59138, "NUM"},
        {59139, "SCRL"},
        {59140, "OVR"},
        {59141, "REC"},
        {59392, "Show or hide the toolbar\nToggle Toolbar"},
        {59393, "Show or hide the status bar\nToggle Status Bar"},
        {61184, "Change the size of the window"},
        {61185, "Move the window to another place"},
        {61186, "Reduce the window to an icon"},
        {61187, "Enlarge the window to its largest size"},
        {61188, "Go to the next document window"},
        {61189, "Go to the previous document window"},
        {61190, "Close the active window and offer to save its documents"},
        {61202, "Bring the window back to its usual size"},
        {61203, "Show the list of running tasks"},
        {61215, "Bring this window to the front"},
        {61445, "Close print preview mode\nCancel Preview"},
    };

    // The About dialog: title, font name and size, then four numbers for its position and size,
    // then a style word. Each control is listed as kind, text, id, and then position and size. The
    // icon control has empty text and names IDR_MAINFRAME, which refers to the icon registered
    // above. Both static lines share IDC_STATIC because nothing needs to address them
    // individually, while the button uses IDOK so that pressing it closes the dialog as accepted.
    t.dialogs.push_back(
        {IDD_ABOUTBOX,
         "About ",
         "MS Sans Serif",
         8,
         0,
         0,
         243,
         62,
         0x00C80080u,  // modal frame, caption, system menu
         {{DialogControlKind::Icon, "", IDR_MAINFRAME, 11, 17, 20, 20},
          {DialogControlKind::Static, "Vantik Demo Version 1.0", IDC_STATIC, 40, 10, 119, 8},
          {DialogControlKind::Static, kCopyright, IDC_STATIC, 40, 26, 146, 29},
          {DialogControlKind::DefPushButton, "OK", IDOK, 186, 7, 50, 14}}});

    t.version = {{1, 0, 0, 1},
                 {1, 0, 0, 1},
                 {{"Comments", ""},
                  {"CompanyName", ""},
                  {"FileDescription", "Vantik"},
                  {"FileVersion", "1, 0, 0, 1"},
                  {"InternalName", "Vantik"},
                  {"LegalCopyright", kCopyright},
                  {"LegalTrademarks", ""},
                  {"OriginalFilename", "VantikDemo.exe"},
                  {"PrivateBuild", ""},
                  {"ProductName", "Vantik DEMO"},
                  {"ProductVersion", "1, 0, 0, 1"},
                  {"SpecialBuild", ""}}};
    // Returned by value; the static in VantikDemoResources is initialised from this result.
    return t;
}

}  // namespace

// A function-local static is initialised the first time control passes through it, and C++
// guarantees that only one thread does so. If MakeTables throws, initialisation is retried on the
// next call. Every caller gets the same object, which lives until program exit.
const ResourceTables& VantikDemoResources() {
    static const ResourceTables tables = MakeTables();
    return tables;
}
