#pragma once

#include <QString>

// The application title: the executable's file name without its folder, cut
// at the first dot, every character after the first in lower case
// ("QTOOL.EXE" gives "Qtool"). It is the caption of every message box.
QString appTitleFromPath(const QString& executablePath);
