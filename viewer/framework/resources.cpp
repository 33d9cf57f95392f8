// resources.cpp - look-up of the program's resource tables.
#include "resources.h"

#include <QIcon>
#include <QPixmap>

namespace {
// Set by AfxSetResources and not owned; it must outlive every lookup. While it is null, every
// lookup returns nothing.
const ResourceTables* g_tables = nullptr;

// Linear search: with duplicate ids, the first match wins. The pointer stays valid only while the
// vector is unchanged.
template <class T>
const T* FindById(const std::vector<T>& list, UINT id) {
    for (const T& item : list) {
        if (item.id == id) return &item;
    }
    return nullptr;
}
}  // namespace

void AfxSetResources(const ResourceTables* tables) {
    g_tables = tables;
}
const ResourceTables* AfxGetResources() {
    return g_tables;
}

// The text is decoded as UTF-8; a missing id gives a null QString.
QString AfxLoadString(UINT id) {
    if (!g_tables) return {};
    const StringResource* s = FindById(g_tables->strings, id);
    return s ? QString::fromUtf8(s->text) : QString();
}

// Parts are counted from 0. For "a\nb", index 1 gives "b" and index 2 gives an empty string.
QString AfxStringPart(const QString& text, int index) {
    const QStringList parts = text.split(QLatin1Char('\n'));
    return index < parts.size() ? parts[index] : QString();
}

const MenuResource* AfxFindMenu(UINT id) {
    return g_tables ? FindById(g_tables->menus, id) : nullptr;
}
const AccelResource* AfxFindAccelerators(UINT id) {
    return g_tables ? FindById(g_tables->accelerators, id) : nullptr;
}
const ToolbarResource* AfxFindToolbar(UINT id) {
    return g_tables ? FindById(g_tables->toolbars, id) : nullptr;
}
const BitmapResource* AfxFindBitmap(UINT id) {
    return g_tables ? FindById(g_tables->bitmaps, id) : nullptr;
}
const IconResource* AfxFindIcon(UINT id) {
    return g_tables ? FindById(g_tables->icons, id) : nullptr;
}
const DialogResource* AfxFindDialog(UINT id) {
    return g_tables ? FindById(g_tables->dialogs, id) : nullptr;
}

// Both sizes are added so that QIcon can choose the one nearest the size it is asked for.
QIcon AfxLoadIcon(UINT id) {
    QIcon icon;
    if (const IconResource* res = AfxFindIcon(id)) {
        icon.addPixmap(QPixmap(res->xpm32));
        icon.addPixmap(QPixmap(res->xpm16));
    }
    return icon;
}
