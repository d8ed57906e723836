#pragma once

#include <QString>

// How the database reads a name in a statement.
struct IdentifierRules {
    // What the database does to the letters of a name out of quotes.
    enum class Fold { None, Lower, Upper };

    // Goes before and after a quoted name, doubled inside it; empty when the
    // database quotes no names.
    QString quote = QStringLiteral("\"");
    Fold fold = Fold::None;
};
