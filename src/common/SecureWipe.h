#pragma once

#include <QByteArray>
#include <QString>

// Overwrites a secret's characters in the buffer that really holds them,
// then empties the string. The buffer is zeroed in place even when other
// strings share it (implicit sharing): they are copies of the same secret
// and read as that many NULs afterwards. Whoever must keep the secret
// holds a copy of its own (secureCopy()). Static data (literals) is read
// only and merely let go.
void secureWipe(QString& secret) noexcept;
void secureWipe(QByteArray& secret) noexcept;

// A copy in a buffer of its own, so that wiping one leaves the other.
QString secureCopy(const QString& secret);
