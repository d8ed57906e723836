#pragma once

#include <QIcon>

// The pictures of the edit tool bar and the menu, 16×16, by number. Drawn at
// run time so the program carries no image files; numbers without a
// picture give a null icon.
class EditImageList {
public:
    enum Index {
        Copy = 0, Cut = 1, Paste = 2, Undo = 3, SelectAll = 4, Delete = 5,
        CloseWindow = 6, Exit = 9, Help = 17,
    };
    static constexpr int Count = 25;
    static QIcon icon(int index);
};
