/*
 * Collects the characters that Big5 cannot hold and words the messages about them. addCell() keeps
 * full totals but only the first few places; the message methods read both, and a total above the
 * number of places is what adds 「等」 to the list. Export messages give row and column, the save
 * texts a line only, through linePlaces().
 */
#include "common/ReplacedCharacters.h"

#include "common/Cp950.h"

namespace {

// Spaces and invisible characters are named by their code, or the operator
// would see nothing between the brackets.
QString shown(char32_t c)
{
    const QString text = QString::fromUcs4(&c, 1);
    // A no-break space comes out as "U+00A0", padded to four digits.
    if (QChar::isSpace(c) || !QChar::isPrint(c))
        return QStringLiteral("U+%1").arg(quint32(c), 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("「%1」").arg(text);
}

} // namespace

void ReplacedCharacters::addCell(qint64 row, int column, QStringView text)
{
    const QList<char32_t> lost = Cp950::unmappable(text);
    if (lost.isEmpty())
        return;
    // The totals grow before the cap applies. With three places held and four more characters
    // lost, two are added to the list, the total becomes seven, and the messages end the list with
    // 「等」.
    m_characters += lost.size();
    ++m_cells;
    for (const char32_t c : lost) {
        if (m_places.size() >= MaxPlaces)
            break;
        m_places.append({row, column, c});
    }
}

QString ReplacedCharacters::exportMessage() const
{
    QStringList places;
    for (const Place& p : m_places) {
        // Row 0 is the header row and is named as such instead of numbered.
        const QString row = p.row == 0 ? QStringLiteral("標題列") : QStringLiteral("第 %1 列").arg(p.row);
        places << QStringLiteral("%1第 %2 欄%3").arg(row).arg(p.column).arg(shown(p.character));
    }
    return QStringLiteral("有 %1 個字元無法以 Big5 (CP950) 表示，已寫成「?」，共 %2 個欄位值：%3%4。")
        .arg(m_characters)
        .arg(m_cells)
        .arg(places.join(QStringLiteral("、")), m_characters > m_places.size() ? QStringLiteral("等") : QString());
}

QString ReplacedCharacters::linePlaces() const
{
    QStringList places;
    for (const Place& p : m_places)
        places << QStringLiteral("第 %1 行%2").arg(p.row).arg(shown(p.character));
    return places.join(QStringLiteral("、")) + (m_characters > m_places.size() ? QStringLiteral("等") : QString());
}

QString ReplacedCharacters::saveMessage() const
{
    return QStringLiteral("已儲存。有 %1 個字元無法以 Big5 (CP950) 表示，已寫成「?」：%2。")
        .arg(m_characters)
        .arg(linePlaces());
}

QString ReplacedCharacters::saveQuestion() const
{
    return QStringLiteral("有 %1 個字元無法以 Big5 (CP950) 表示：%2。\n\n"
                          "以 Big5 儲存，這些字元寫成「?」？\n選「否」則以 UTF-8 儲存，字元全部保留。")
        .arg(m_characters)
        .arg(linePlaces());
}
