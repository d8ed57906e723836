#pragma once

#include <QString>

// The one database the program works on is registered under this name;
// queries find it by name, ignoring letter case, so "QOVA" finds it too.
namespace DatabaseName {
inline QString value()
{
    return QStringLiteral("Qova");
}
} // namespace DatabaseName
