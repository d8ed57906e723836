#pragma once

#include <QSet>
#include <QString>

// The names of a workbook's sheets, as Excel takes them: at most 31 UTF-16
// units, none of []:*?/\ nor control characters, no apostrophe at either
// end, and no two alike when letter case is ignored (as Excel compares).
class XlsxSheetNames {
public:
    static constexpr int MaxLength = 31;

    // wanted as a name Excel takes: the characters it refuses as "_", cut
    // to MaxLength units (a surrogate pair whole or not at all).
    static QString cleaned(const QString& wanted);

    // wanted cleaned, unique among the names taken so far: when taken, or
    // when part is past 1, the name cut to fit " (N)" after it, from N =
    // part on up to the first one free. Taken from then on.
    QString take(const QString& wanted, int part = 1);
    // Taken, whatever it is (a sheet of the writer's own).
    void reserve(const QString& name);

private:
    bool isFree(const QString& name) const;

    QSet<QString> m_taken; // case-folded
};
