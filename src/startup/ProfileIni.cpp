/*
 * Parses the ini bytes once into an ordered list of sections, each with an ordered list of
 * entries, and answers lookups from that list. Names are decoded from CP950 while parsing, but
 * values stay raw bytes until a lookup cuts and decodes them. Duplicates are all stored; a lookup
 * stops at the first match, and that is how the first one wins.
 */
#include "startup/ProfileIni.h"

#include "common/Cp950.h"
#include "common/ExistingFile.h"
#include "common/SecureWipe.h"
#include "common/TextLines.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

QByteArrayView trimmed(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isBlank(v[b]))
        ++b;
    while (e > b && isBlank(v[e - 1]))
        --e;
    return v.sliced(b, e - b);
}

// Cuts to at most max bytes without leaving half of a double-byte character.
QByteArray cutBytes(const QByteArray& value, int max)
{
    if (value.size() <= max)
        return value;
    qsizetype i = 0;
    while (i < value.size()) {
        const auto b = static_cast<unsigned char>(value[i]);
        // A byte from 0x81 to 0xFE leads a two-byte character. With max 3, two such characters (4
        // bytes) are cut to 2 bytes, since the second would end at 4.
        const qsizetype len = (b >= 0x81 && b <= 0xFE) ? 2 : 1;
        if (i + len > max)
            break;
        i += len;
    }
    return value.left(i);
}

} // namespace

ProfileIni ProfileIni::fromFile(const QString& path)
{
    const std::optional<QByteArray> content = ExistingFile::read(path);
    return content ? fromBytes(*content) : ProfileIni();
}

ProfileIni ProfileIni::fromBytes(const QByteArray& content)
{
    ProfileIni ini;
    Section* current = nullptr; // null before the first section
    const QByteArrayView all(content);
    for (qsizetype pos = 0; pos < all.size();) {
        const TextLines::Line at = TextLines::lineAt(all, pos);
        const QByteArrayView line = trimmed(all.sliced(pos, at.end - pos));
        pos = at.next;

        if (line.isEmpty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // The last bracket closes the name: "[a]b]" gives "a]b", and text after it is dropped.
            // Without one the line is skipped, and the keys below it still go to the section
            // before.
            const qsizetype close = line.lastIndexOf(']');
            if (close < 0)
                continue;
            ini.m_sections.append({Cp950::decode(trimmed(line.sliced(1, close - 1))), {}});
            // append() may move the sections, so the pointer is taken anew after each one.
            current = &ini.m_sections.last();
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0 || !current)
            continue;
        QByteArrayView value = trimmed(line.sliced(eq + 1));
        // The size test keeps a lone quote from counting as both ends. Blanks inside the quotes
        // stay, as trimming came first.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.sliced(1, value.size() - 2);
        current->entries.append({Cp950::decode(trimmed(line.first(eq))), value.toByteArray()});
    }
    return ini;
}

void ProfileIni::wipe() noexcept
{
    for (Section& s : m_sections) {
        for (Entry& e : s.entries) {
            secureWipe(e.key);
            secureWipe(e.value);
        }
        secureWipe(s.name);
    }
    // Clearing lets go of the strings, so it comes after they are wiped.
    m_sections.clear();
}

std::optional<QString> ProfileIni::value(const QString& section, const QString& key) const
{
    const QString wantSection = section.trimmed();
    const QString wantKey = key.trimmed();
    for (const Section& s : m_sections) {
        if (s.name.compare(wantSection, Qt::CaseInsensitive) != 0)
            continue;
        // Only the first section of that name is searched.
        for (const Entry& e : s.entries)
            if (e.key.compare(wantKey, Qt::CaseInsensitive) == 0) {
                // An uncut value comes back sharing the stored buffer; the pointers below are then
                // equal, and the stored bytes are left for later lookups.
                QByteArray cut = cutBytes(e.value, MaxValueBytes);
                QString text = Cp950::decode(cut);
                // A shortened value is a copy of its own.
                if (cut.constData() != e.value.constData())
                    secureWipe(cut);
                return text;
            }
        return std::nullopt;
    }
    return std::nullopt;
}
