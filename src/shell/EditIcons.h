#pragma once

#include <QIcon>

// The pictures of the edit tool bar and the menu, 16×16. Drawn at run time
// so the program carries no image files.
class EditIcons {
public:
    enum class Picture { Copy, Cut, Paste, Undo, SelectAll, Delete, CloseWindow, Exit, Help };
    static QIcon icon(Picture picture);
};
