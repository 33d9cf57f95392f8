// resource.h - numbers of the VantikDemo resources and commands.
#pragma once

// Dialogs
#define IDD_ABOUTBOX 100
// Main frame (menu, accelerators, icon, title, toolbar) and document type
#define IDR_MAINFRAME 128
#define IDR_VANTIKTYPE 129
// The program's own commands
#define ID_READ_FIRST 32771          // answered like ID_READ; nothing sends it
#define ID_READ 32772                // does nothing; nothing sends it
#define ID_VIEW_SPARE 32773          // enabled by the view; nothing sends it
#define ID_VIEW_PREFERENCES 32774    // does nothing; nothing sends it
#define ID_SETTINGS 32775            // does nothing; nothing sends it
#define ID_DECREASE_COLOR_DEPTH 32777
#define ID_ZONES 32778
// Controls
#define IDC_STATIC 0xFFFF
