// resources.h - the VantikDemo resource tables (menus, accelerators,
// toolbar, strings, dialog, icons, version block).
#pragma once

#include "framework/resources.h"

// The program's tables, made once.
const ResourceTables& VantikDemoResources();
