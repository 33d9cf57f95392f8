// resource.h - numbers of the VantikDemo resources and commands.
#pragma once

// Dialogs
#define IDD_ABOUTBOX 100
// Main frame (menu, accelerators, icon, title, toolbar) and document type
#define IDR_MAINFRAME 128
#define IDR_VANTIKTYPE 129
// The program's own commands
#define ID_READ_FIRST 32771        // answered like ID_READ; nothing sends it
#define ID_READ 32772              // does nothing; nothing sends it
#define ID_VIEW_SPARE 32773        // enabled by the view; nothing sends it
#define ID_VIEW_PREFERENCES 32774  // does nothing; nothing sends it
#define ID_SETTINGS 32775          // does nothing; nothing sends it
#define ID_DECREASE_COLOR_DEPTH 32777
#define ID_ZONES 32778
#define ID_CLEAN_ZONES 32779  // Zones in clean mode
#define ID_VIEW_ZOOM_IN 32780
#define ID_VIEW_ZOOM_OUT 32781
#define ID_VIEW_ACTUAL_SIZE 32782  // one image pixel per screen pixel
#define ID_VIEW_FIT_PAGE 32783
#define ID_VIEW_FIT_WIDTH 32784
#define ID_VIEW_SHOW_ZONES 32785     // zone boxes over a Zone image
#define ID_VIEW_SHOW_ORIGINAL 32786  // a Zone image's page before correction
#define ID_PAGE_PREV 32787
#define ID_PAGE_NEXT 32788
// Controls
#define IDC_STATIC 0xFFFF
