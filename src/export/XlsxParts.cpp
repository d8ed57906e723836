#include "export/XlsxParts.h"

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr char kRelationships[] = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr char kOfficeRelationships[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

QByteArray number(int n)
{
    return QByteArray::number(n);
}

void relationship(QByteArray& out, int id, QByteArrayView type, QByteArrayView target)
{
    out += "<Relationship Id=\"rId" + number(id) + "\" Type=\"";
    out += type;
    out += "\" Target=\"";
    out += target;
    out += "\"/>";
}

// An element's text or an attribute's value: '"' as a reference too.
void appendText(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    qsizetype from = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '"')
            continue;
        XlsxParts::appendEscaped(out, QByteArrayView(utf8).sliced(from, i - from));
        out += "&quot;";
        from = i + 1;
    }
    XlsxParts::appendEscaped(out, QByteArrayView(utf8).sliced(from));
}

// A sheet's name in a reference: quoted, its quotes doubled, unless it is
// letters and then digits that no column's letters could be (Sheet1).
QByteArray referenceName(const QString& name)
{
    qsizetype letters = 0;
    while (letters < name.size() && name.at(letters).unicode() < 0x80 && name.at(letters).isLetter())
        ++letters;
    qsizetype digits = letters;
    while (digits < name.size() && name.at(digits).unicode() < 0x80 && name.at(digits).isDigit())
        ++digits;
    if (letters > 3 && digits == name.size())
        return name.toUtf8();
    QByteArray out = "'";
    appendText(out, QString(name).replace(QLatin1Char('\''), QStringLiteral("''")));
    return out + "'";
}

} // namespace

namespace XlsxParts {

void appendEscaped(QByteArray& out, QByteArrayView text)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char* ref = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
        if (!ref)
            continue;
        out.append(text.data() + from, i - from);
        out.append(ref);
        from = i + 1;
    }
    out.append(text.data() + from, text.size() - from);
}

QByteArray rootRelationships()
{
    QByteArray out = kDeclaration;
    out += "<Relationships xmlns=\"";
    out += kRelationships;
    out += "\">";
    relationship(out, 1, QByteArray(kOfficeRelationships) + "officeDocument", "xl/workbook.xml");
    relationship(out, 2, QByteArray(kRelationships) + "/metadata/core-properties", "docProps/core.xml");
    relationship(out, 3, QByteArray(kOfficeRelationships) + "extended-properties", "docProps/app.xml");
    out += "</Relationships>";
    return out;
}

QByteArray contentTypes(int sheets)
{
    QByteArray out = kDeclaration;
    out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/docProps/app.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
           "<Override PartName=\"/docProps/core.xml\" "
           "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
           "<Override PartName=\"/xl/theme/theme1.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    for (int i = 1; i <= sheets; ++i)
        out += "<Override PartName=\"/xl/worksheets/sheet" + number(i)
            + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    out += "</Types>";
    return out;
}

QByteArray workbookRelationships(int sheets)
{
    QByteArray out = kDeclaration;
    out += "<Relationships xmlns=\"";
    out += kRelationships;
    out += "\">";
    const QByteArray worksheet = QByteArray(kOfficeRelationships) + "worksheet";
    for (int i = 1; i <= sheets; ++i)
        relationship(out, i, worksheet, "worksheets/sheet" + number(i) + ".xml");
    relationship(out, sheets + 1, QByteArray(kOfficeRelationships) + "theme", "theme/theme1.xml");
    relationship(out, sheets + 2, QByteArray(kOfficeRelationships) + "styles", "styles.xml");
    out += "</Relationships>";
    return out;
}

QByteArray workbook(const std::vector<Sheet>& sheets)
{
    QByteArray out = kDeclaration;
    out += "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"";
    out += QByteArrayView(kOfficeRelationships).chopped(1);
    out += "\"><fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4505\"/>"
           "<workbookPr defaultThemeVersion=\"124226\"/><bookViews><workbookView xWindow=\"240\" yWindow=\"15\" "
           "windowWidth=\"16095\" windowHeight=\"9660\"/></bookViews><sheets>";
    const int count = int(sheets.size());
    for (int i = 1; i <= count; ++i) {
        out += "<sheet name=\"";
        appendText(out, sheets[size_t(i - 1)].name);
        out += "\" sheetId=\"" + number(i) + "\" r:id=\"rId" + number(i) + "\"/>";
    }
    out += "</sheets>";
    bool names = false;
    for (int i = 0; i < count; ++i) {
        const QByteArray& range = sheets[size_t(i)].filter;
        if (range.isEmpty())
            continue;
        if (!names)
            out += "<definedNames>";
        names = true;
        // The same range in absolute form: A1:C5 → Sheet1!$A$1:$C$5.
        out += "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"" + number(i) + "\" hidden=\"1\">"
            + referenceName(sheets[size_t(i)].name) + '!';
        for (qsizetype k = 0; k < range.size(); ++k) {
            const char c = range[k];
            if (k == 0 || range[k - 1] == ':')
                out += '$';
            if (c >= '0' && c <= '9' && k > 0 && range[k - 1] >= 'A' && range[k - 1] <= 'Z')
                out += '$';
            out += c;
        }
        out += "</definedName>";
    }
    if (names)
        out += "</definedNames>";
    out += "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
    return out;
}

QByteArray styles(const std::vector<Style>& styles)
{
    bool bold = false;
    std::vector<int> formatIds; // per style: its numFmtId, 0 for none
    QByteArray formats;
    int nextId = 164; // the first id of a format of one's own
    for (const Style& s : styles) {
        bold = bold || s.bold;
        if (s.numberFormat.isEmpty()) {
            formatIds.push_back(0);
            continue;
        }
        formatIds.push_back(nextId);
        formats += "<numFmt numFmtId=\"" + number(nextId) + "\" formatCode=\"";
        appendEscaped(formats, s.numberFormat);
        formats += "\"/>";
        ++nextId;
    }
    QByteArray out = kDeclaration;
    out += "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    if (nextId > 164)
        out += "<numFmts count=\"" + number(nextId - 164) + "\">" + formats + "</numFmts>";
    constexpr char kFont[] = "<sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme "
                             "val=\"minor\"/></font>";
    out += "<fonts count=\"" + number(bold ? 2 : 1) + "\"><font>" + kFont;
    if (bold)
        out += QByteArray("<font><b/>") + kFont;
    out += "</fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
           "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/><top/><bottom/>"
           "<diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs>";
    out += "<cellXfs count=\"" + number(int(styles.size()) + 1)
        + "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    for (size_t i = 0; i < styles.size(); ++i) {
        if (styles[i].bold)
            out += "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>";
        else
            out += "<xf numFmtId=\"" + number(formatIds[i])
                + "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    }
    out += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
           "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
           "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
    return out;
}

QByteArray core(QByteArrayView description, const QDateTime& created)
{
    const QByteArray when = created.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toLatin1();
    QByteArray out = kDeclaration;
    out += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<dc:creator></dc:creator><dc:description>";
    appendEscaped(out, description);
    out += "</dc:description><cp:lastModifiedBy></cp:lastModifiedBy><dcterms:created xsi:type=\"dcterms:W3CDTF\">"
        + when + "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + when
        + "</dcterms:modified></cp:coreProperties>";
    return out;
}

QByteArray app(const std::vector<Sheet>& sheets)
{
    const QByteArray count = number(int(sheets.size()));
    QByteArray out = kDeclaration;
    out += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"><Application>Microsoft "
           "Excel</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop><HeadingPairs><vt:vector "
           "size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant>"
           "<vt:i4>"
        + count + "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"" + count
        + "\" baseType=\"lpstr\">";
    for (const Sheet& sheet : sheets) {
        out += "<vt:lpstr>";
        appendText(out, sheet.name);
        out += "</vt:lpstr>";
    }
    out += "</vt:vector></TitlesOfParts><Company></Company><LinksUpToDate>false</LinksUpToDate><SharedDoc>false"
           "</SharedDoc><HyperlinksChanged>false</HyperlinksChanged><AppVersion>12.0000</AppVersion></Properties>";
    return out;
}

} // namespace XlsxParts
