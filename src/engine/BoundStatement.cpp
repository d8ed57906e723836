/*
 * Writes a statement's parameters as a backend's placeholders, and maps character positions in the
 * result back to the source text. Both directions walk the parameters in text order and take each
 * replacement from the same helper, so a position maps back correctly only with the placeholder
 * function that rendered the text.
 */
#include "engine/BoundStatement.h"

namespace {

// Characters (code points) in text, as PostgreSQL counts positions.
int codePoints(QStringView text)
{
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The second half of a surrogate pair adds nothing; a lone surrogate still counts as one.
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++n;
    }
    return n;
}

// Whether a placeholder written right after c would be read as part of
// the word c ends: a letter, a digit, "_" or "$" (PostgreSQL's names go
// on through "$"), or any character past ASCII.
bool joinsWord(QChar c)
{
    return c.unicode() >= 0x80 || c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

} // namespace

BoundStatement::BoundStatement(QString text, QList<Parameter> parameters, QStringList values)
    : m_text(std::move(text))
    , m_parameters(std::move(parameters))
    , m_values(std::move(values))
{
}

QString BoundStatement::questionMark(int /*value*/)
{
    return QStringLiteral("?");
}

QString BoundStatement::dollarNumber(int value)
{
    // Value indexes start at 0 and placeholder numbers at 1, so index 0 gives "$1".
    return QLatin1Char('$') + QString::number(value + 1);
}

QString BoundStatement::questionNumber(int value)
{
    return QLatin1Char('?') + QString::number(value + 1);
}

QString BoundStatement::written(const Parameter& parameter, const Placeholder& placeholder) const
{
    // The test reads the source text, so in ":a:b" the "a" before the second parameter sets it
    // apart too: "$1 $2".
    const bool apart = parameter.start > 0 && joinsWord(m_text.at(parameter.start - 1));
    return apart ? QLatin1Char(' ') + placeholder(parameter.value) : placeholder(parameter.value);
}

QString BoundStatement::rendered(const Placeholder& placeholder) const
{
    if (m_parameters.isEmpty())
        return m_text;
    QString out;
    out.reserve(m_text.size() + m_parameters.size() * 4);
    qsizetype at = 0;
    for (const Parameter& p : m_parameters) {
        out += QStringView(m_text).mid(at, p.start - at);
        out += written(p, placeholder);
        at = p.start + p.length;
    }
    out += QStringView(m_text).mid(at);
    return out;
}

QStringList BoundStatement::valuesInTextOrder() const
{
    QStringList out;
    out.reserve(m_parameters.size());
    // A name used twice puts its value in the list twice, as each "?" takes its own.
    for (const Parameter& p : m_parameters)
        out << m_values.value(p.value);
    return out;
}

int BoundStatement::textPosition(int position, const Placeholder& placeholder) const
{
    if (position < 1 || m_parameters.isEmpty())
        return position;
    // Characters so far in the rendered text and in ours.
    int rendered = 0;
    int source = 0;
    qsizetype at = 0;
    for (const Parameter& p : m_parameters) {
        const int plain = codePoints(QStringView(m_text).mid(at, p.start - at));
        if (position <= rendered + plain)
            return source + position - rendered;
        rendered += plain;
        source += plain;
        if (position <= rendered + codePoints(written(p, placeholder)))
            return source + 1;
        // In "a = :name and b" with "$1", rendered is now 6 and source becomes 9, so position 8
        // maps to 9 + 8 - 6 = 11, the "a" of "and".
        rendered += codePoints(written(p, placeholder));
        source += codePoints(QStringView(m_text).mid(p.start, p.length));
        at = p.start + p.length;
    }
    return source + position - rendered;
}
