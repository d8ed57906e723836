/*
 * Turns an -o pattern into file names in two stages. parse() splits the pattern once into literal
 * text and placeholders and refuses bad syntax, so mistakes show before a value is needed; date
 * formats are split there too, by parseFormat(). name() then walks those items for a run and a
 * part, checks the values that come from outside and puts them together. It changes nothing in the
 * object, so one parsed pattern serves many runs and parts. A part number goes where {n} stands,
 * or else before the extension through numbered().
 */
#include "export/OutputName.h"

#include "common/AppError.h"
#include "common/NativeName.h"

#include <algorithm>

namespace {

// What a file system takes in one name part.
constexpr qsizetype kNameMax = 255;
// The year 1 of the Republic of China.
constexpr int kRocEpoch = 1911;

QString twoDigits(int v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

} // namespace

// Splits a format into runs of one repeated letter, each of which must be a whole field, and the
// text between them. "yyyyMMdd-HH" gives Year, Month, Day, the text "-" and Hour, while "MMM" is
// refused since no field has three of that letter. The placeholder serves only the messages.
std::vector<OutputName::Piece> OutputName::parseFormat(const QString& format, bool roc, const QString& placeholder)
{
    std::vector<Piece> pieces;
    const auto bad = [&](const QString& why) { return AppError(QStringLiteral("-o: %1 in %2").arg(why, placeholder)); };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        // isLetter() goes by Unicode, so 年 counts as a letter too and is refused below as an
        // unknown field.
        if (!c.isLetter()) {
            if (c == QLatin1Char('/') || c == QChar(0))
                throw bad(QStringLiteral("a \"%1\" that no file name can hold").arg(c == QChar(0) ? u"\\0" : u"/"));
            if (pieces.empty() || pieces.back().field != Field::Text)
                pieces.push_back({Field::Text, {}});
            pieces.back().text += c;
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        const QString letters = format.mid(i, run);
        Field field = Field::Text;
        // The year's width depends on the placeholder: yyyy is refused in {roc}, and yyy in {date}
        // and {time}. Case matters, as MM is the month and mm the minute.
        if (letters == QLatin1String("yyyy") && !roc)
            field = Field::Year;
        else if (letters == QLatin1String("yyy") && roc)
            field = Field::RocYear;
        else if (letters == QLatin1String("MM"))
            field = Field::Month;
        else if (letters == QLatin1String("dd"))
            field = Field::Day;
        else if (letters == QLatin1String("HH"))
            field = Field::Hour;
        else if (letters == QLatin1String("mm"))
            field = Field::Minute;
        else if (letters == QLatin1String("ss"))
            field = Field::Second;
        else
            throw bad(QStringLiteral("unknown field \"%1\" (the fields are %2 MM dd HH mm ss)")
                          .arg(letters, roc ? QStringLiteral("yyy") : QStringLiteral("yyyy")));
        pieces.push_back({field, {}});
        i += run;
    }
    return pieces;
}

// Reads the pattern from left to right, one character or one whole placeholder a turn. A doubled
// brace is looked for before a placeholder, so "{{n}}" is the literal text "{n}".
OutputName OutputName::parse(const QString& pattern)
{
    OutputName name;
    name.m_pattern = pattern;
    // Literals that touch are merged into one item, so a pattern without placeholders holds one
    // item at most. name() counts on that when it reads only the front one.
    const auto literal = [&name](QChar c) {
        if (name.m_items.empty() || name.m_items.back().kind != Kind::Literal)
            name.m_items.push_back({Kind::Literal, {}, {}, {}});
        name.m_items.back().text += c;
    };
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('}')) {
            if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('}')) {
                literal(c);
                ++i;
                continue;
            }
            throw AppError(QStringLiteral("-o: a \"}\" without its \"{\" (write \"}}\" for the brace itself)"));
        }
        if (c != QLatin1Char('{')) {
            literal(c);
            continue;
        }
        if (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('{')) {
            literal(c);
            ++i;
            continue;
        }
        const qsizetype close = pattern.indexOf(QLatin1Char('}'), i + 1);
        // A second "{" ahead of the "}" means the first was never closed: in "{a{n}" reopen is 2
        // and close is 4.
        const qsizetype reopen = pattern.indexOf(QLatin1Char('{'), i + 1);
        if (close < 0 || (reopen >= 0 && reopen < close))
            throw AppError(QStringLiteral("-o: a \"{\" without its \"}\" (write \"{{\" for the brace itself)"));
        const QString source = pattern.mid(i, close - i + 1);
        const QString inside = pattern.mid(i + 1, close - i - 1);
        // Only the first colon divides, so "{time:HH:mm}" has the key "time" and the argument
        // "HH:mm".
        const qsizetype colon = inside.indexOf(QLatin1Char(':'));
        const QString key = colon < 0 ? inside : inside.left(colon);
        // No colon and nothing after the colon are kept apart: {date} takes the default format,
        // {date:} is an error, and {sheet:} is an unknown placeholder.
        const std::optional<QString> argument = colon < 0 ? std::nullopt : std::optional(inside.mid(colon + 1));
        Item item{Kind::Literal, {}, {}, source};
        if (key == QLatin1String("date") || key == QLatin1String("time") || key == QLatin1String("roc")) {
            const bool roc = key == QLatin1String("roc");
            const QString fallback = roc       ? QStringLiteral("yyyMMdd")
                : key == QLatin1String("date") ? QStringLiteral("yyyyMMdd")
                                               : QStringLiteral("HHmmss");
            const QString format = argument.value_or(fallback);
            if (format.isEmpty())
                throw AppError(QStringLiteral("-o: an empty format in %1").arg(source));
            // {date} and {time} differ only in their default format; both take the same fields, so
            // {time:yyyy} gives the year.
            item.kind = roc ? Kind::Roc : Kind::Date;
            item.format = parseFormat(format, roc, source);
        } else if (key == QLatin1String("param")) {
            if (!argument || argument->isEmpty())
                throw AppError(QStringLiteral("-o: %1 names no parameter (write {param:NAME})").arg(source));
            item.kind = Kind::Param;
            item.text = *argument;
        } else if (key == QLatin1String("sheet") && !argument) {
            item.kind = Kind::Sheet;
        } else if (key == QLatin1String("n") && !argument) {
            item.kind = Kind::Part;
        } else {
            throw AppError(QStringLiteral("-o: unknown placeholder %1 (the placeholders are {date:FMT}, {time:FMT}, "
                                          "{roc:FMT}, {param:NAME}, {sheet} and {n}; {{ and }} for braces)")
                               .arg(source));
        }
        name.m_items.push_back(std::move(item));
        i = close;
    }
    return name;
}

bool OutputName::isPlain() const
{
    for (const Item& item : m_items) {
        if (item.kind != Kind::Literal)
            return false;
    }
    return true;
}

bool OutputName::numbersParts() const
{
    for (const Item& item : m_items) {
        if (item.kind == Kind::Part)
            return true;
    }
    return false;
}

bool OutputName::namesSheet() const
{
    for (const Item& item : m_items) {
        if (item.kind == Kind::Sheet)
            return true;
    }
    return false;
}

QStringList OutputName::parameterNames() const
{
    QStringList names;
    for (const Item& item : m_items) {
        if (item.kind == Kind::Param && !names.contains(item.text))
            names << item.text;
    }
    return names;
}

QString OutputName::formatted(const std::vector<Piece>& format, const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    QString out;
    for (const Piece& p : format) {
        switch (p.field) {
        case Field::Text:
            out += p.text;
            break;
        case Field::Year:
            out += QString::number(d.year()).rightJustified(4, QLatin1Char('0'));
            break;
        // 2026 gives 115, 1912 gives 001 and 1911 stays 1911; the padding to three digits never
        // cuts.
        case Field::RocYear:
            // Before 1912 there is no year of the Republic: the Gregorian one.
            out += QString::number(d.year() > kRocEpoch ? d.year() - kRocEpoch : d.year())
                       .rightJustified(3, QLatin1Char('0'));
            break;
        case Field::Month:
            out += twoDigits(d.month());
            break;
        case Field::Day:
            out += twoDigits(d.day());
            break;
        case Field::Hour:
            out += twoDigits(t.hour());
            break;
        case Field::Minute:
            out += twoDigits(t.minute());
            break;
        case Field::Second:
            out += twoDigits(t.second());
            break;
        }
    }
    return out;
}

// Guards the values that come from the run: a parameter or the sheet name. A "/" in one would move
// the file to another folder, so only the pattern's literal text may hold it.
void OutputName::checkValue(const QString& value, const QString& placeholder)
{
    const auto refuse = [&](const QString& why) {
        // The arg() with three strings fills them in one pass, so a "%1" inside the value stays as
        // it is.
        throw AppError(QStringLiteral("-o: %1 gives \"%2\", %3").arg(placeholder, value, why));
    };
    if (value.contains(QLatin1Char('/')))
        refuse(QStringLiteral("which holds a \"/\" (no file name can)"));
    if (value.contains(QChar(0)))
        refuse(QStringLiteral("which holds a NUL (no file name can)"));
    if (value == QLatin1String(".") || value == QLatin1String(".."))
        refuse(QStringLiteral("which names a folder, not a file"));
}

QString OutputName::name(const Run& run, int part) const
{
    // As today: no check beyond the system's own.
    if (isPlain())
        return numbered(m_items.empty() ? QString() : m_items.front().text, part);
    QString out;
    for (const Item& item : m_items) {
        switch (item.kind) {
        case Kind::Literal:
            out += item.text;
            break;
        case Kind::Date:
        case Kind::Roc:
            out += formatted(item.format, run.start);
            break;
        case Kind::Param: {
            // The first parameter whose name matches in any letter case wins.
            const auto found = std::find_if(run.params.cbegin(), run.params.cend(), [&item](const auto& p) {
                return p.first.compare(item.text, Qt::CaseInsensitive) == 0;
            });
            if (found == run.params.cend())
                throw AppError(QStringLiteral("-o: %1 names a parameter without a value (give --param %2=VALUE)")
                                   .arg(item.source, item.text));
            checkValue(found->second, item.source);
            out += found->second;
            break;
        }
        case Kind::Sheet:
            if (!run.sheet)
                throw AppError(QStringLiteral("-o: {sheet} names a script's statement, and this run has none"));
            checkValue(*run.sheet, item.source);
            out += *run.sheet;
            break;
        case Kind::Part:
            out += QString::number(part);
            break;
        }
    }
    // What the values made of it must still be names the system takes.
    for (const QString& component : out.split(QLatin1Char('/'))) {
        // Each part between slashes has its own limit, literal folders included, and it is the
        // encoded bytes that count, not the characters.
        if (NativeName::encode(component).size() > kNameMax)
            throw AppError(
                QStringLiteral("-o: \"%1\" is longer than a file name may be (%2 bytes)").arg(component).arg(kNameMax));
    }
    // Without {n} the parts would all get the same name, so the number goes in here.
    if (!numbersParts())
        return numbered(out, part);
    return out;
}

// For part 2, "out.xlsx" becomes "out-2.xlsx" and "a.tar.gz" becomes "a.tar-2.gz", as only the
// last dot counts.
QString OutputName::numbered(const QString& fileName, int part)
{
    if (part <= 1)
        return fileName;
    // A dot in a folder's name is no extension either: in "a.b/out" the dot is at 1 and the slash
    // at 3, so part 2 is "a.b/out-2".
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QLatin1Char('-') + QString::number(part);
    // A hidden file's leading dot is no extension.
    if (dot <= slash + 1)
        return fileName + suffix;
    return fileName.left(dot) + suffix + fileName.mid(dot);
}

// parse() reads the result back as the same text: "a{b}" becomes "a{{b}}". The two replacements
// touch different characters, so neither doubles the other's.
QString OutputName::escaped(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('{'), QStringLiteral("{{"));
    out.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return out;
}
