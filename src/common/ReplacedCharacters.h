#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// Characters written as "?" because code page 950 has no form for them:
// how many, in how many cells, and the first few with their places, so the
// operator hears of the loss instead of finding it later.
class ReplacedCharacters {
public:
    struct Place {
        qint64 row; // as the file numbers it: records from 1, 0 for a worksheet's header row
        int column; // from 1
        char32_t character;
    };
    static constexpr int MaxPlaces = 5;

    // Records the characters of text that went out as "?" (none: nothing).
    void addCell(qint64 row, int column, QStringView text);

    bool isEmpty() const { return m_characters == 0; }
    qint64 characterCount() const { return m_characters; }
    qint64 cellCount() const { return m_cells; }

    // What an export tells after it replaced any.
    QString exportMessage() const;
    // What Save SQL tells; rows are lines there.
    QString saveMessage() const;
    // What Save SQL asks before it writes them as "?" (yes) or keeps them
    // in UTF-8 (no).
    QString saveQuestion() const;

private:
    QString linePlaces() const;

    qint64 m_characters = 0;
    qint64 m_cells = 0;
    QList<Place> m_places;
};
