// How long the query window's SQL editor takes to take a text and show it:
// a long single line or many short lines, offscreen or under Xvfb.
//   bench_editor_load window SIZE_MB single|lines|literal|chinese
//       the window's own Load SQL (Ctrl+O) on a generated .SQL file: SQL on
//       one line, in lines of about 80 characters, or one line without a
//       blank (one long literal of ASCII, or of Chinese characters)
//   bench_editor_load raw SIZE_MB single|lines|literal|chinese WRAP HIGHLIGHT
//       a bare QPlainTextEdit with the editor's font: WRAP widget|anywhere|none,
//       HIGHLIGHT on|off (the window's SqlHighlighter)
// Prints, in milliseconds: the load (setPlainText or Load SQL), the first
// paint, Ctrl+End and its paint, one character typed at the end and its
// paint, and the whole; then whether the editor's text is the file's.
#include "common/Cp950.h"
#include "common/UiServices.h"
#include "statement/SqlTextFile.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/QueryWindow.h"
#include "workbench/ui/SqlHighlighter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextOption>

#include <algorithm>
#include <cstdio>

namespace {

class BenchUi : public UiServices {
public:
    QString path;
    QStringList shown;
    void showMessage(const QString& text) override { shown << text; }
    void showError(const QString& text) override { shown << text; }
    bool askYesNo(const QString&, const QString&) override { return true; }
    FileDialogResult runFileDialog(const FileDialogRequest&) override { return {true, path, {}}; }
    void showAbout(const QString&, const QString&) override {}
};

// SQL of about bytes: a select list of columns, literals and comments,
// on one line or in lines of about 80 characters (CR LF, as a .SQL file);
// or one line without a blank: a select of one long literal, of ASCII or
// of Chinese (two bytes a character in CP950).
QString sqlText(qsizetype bytes, bool singleLine, bool blank, bool cjk)
{
    if (!blank) {
        QString text = QStringLiteral("select '");
        text += cjk ? QString(bytes / 2, QChar(0x4E2D)) : QString(bytes, QLatin1Char('x'));
        return text + QStringLiteral("'");
    }
    QString text = QStringLiteral("select ");
    text.reserve(bytes + 200);
    const QString lineBreak = QStringLiteral("\r\n");
    qsizetype lineStart = 0;
    for (int i = 0; text.size() < bytes; ++i) {
        text += QStringLiteral("c%1 + 12.5 as \"n%1\", 'v%1' /* x */, ").arg(i);
        if (!singleLine && text.size() - lineStart > 80) {
            text += lineBreak;
            lineStart = text.size();
        }
    }
    text += QStringLiteral("1 from t");
    return text;
}

void typeAtEnd(QPlainTextEdit& editor)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(&editor, &press);
}

void ctrlEnd(QPlainTextEdit& editor)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(&editor, &press);
}

qint64 paint(QWidget& w)
{
    QElapsedTimer t;
    t.start();
    QApplication::processEvents();
    w.repaint();
    QApplication::processEvents();
    return t.elapsed();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr,
                     "usage: bench_editor_load window|raw SIZE_MB single|lines|literal|chinese [WRAP HIGHLIGHT]\n");
        return 1;
    }
    const bool raw = args.at(1) == QLatin1String("raw");
    // 16 MB is the largest file Load SQL takes: a little less.
    const qsizetype bytes
        = std::min<qsizetype>(qsizetype(args.at(2).toDouble() * 1024 * 1024), SqlTextFile::MaxBytes - 200);
    const bool single = args.at(3) != QLatin1String("lines");
    const bool cjk = args.at(3) == QLatin1String("chinese");
    const bool blank = args.at(3) != QLatin1String("literal") && !cjk;
    const QString text = sqlText(bytes, single, blank, cjk);
    QTemporaryDir dir;
    {
        QFile objects(dir.filePath(QStringLiteral("objects.ini")));
        if (!objects.open(QIODevice::WriteOnly))
            return 1;
    }
    const QString path = dir.filePath(QStringLiteral("big.sql"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(Cp950::encode(text)) < 0)
            return 1;
    }

    BenchUi ui;
    ui.path = path;
    AppContext ctx;
    ctx.ui = &ui;
    ctx.programPath = dir.filePath(QStringLiteral("qtool"));
    std::unique_ptr<QueryWindow> window;
    std::unique_ptr<QPlainTextEdit> bare;
    QPlainTextEdit* editor = nullptr;
    QWidget* top = nullptr;
    if (raw) {
        bare = std::make_unique<QPlainTextEdit>();
        QFont font;
        font.setFamilies(
            {QStringLiteral("MS Sans Serif"), QStringLiteral("Noto Sans CJK TC"), QStringLiteral("AR PL UMing TW")});
        font.setPixelSize(12);
        font.setBold(true);
        bare->setFont(font);
        const QString wrap = args.value(4, QStringLiteral("widget"));
        bare->setLineWrapMode(wrap == QLatin1String("none") ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        if (wrap == QLatin1String("anywhere"))
            bare->setWordWrapMode(QTextOption::WrapAnywhere);
        if (args.value(5, QStringLiteral("on")) == QLatin1String("on"))
            new SqlHighlighter(bare->document());
        editor = bare.get();
        top = bare.get();
        top->resize(800, 185);
    } else {
        window = std::make_unique<QueryWindow>(ctx);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        editor = window->editor();
        top = window.get();
        top->resize(1037, 640);
    }
    top->show();
    paint(*top);

    QElapsedTimer whole;
    whole.start();
    QElapsedTimer t;
    t.start();
    if (raw) {
        QString shown = text;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        editor->setPlainText(shown);
    } else {
        window->loadSql();
    }
    const qint64 load = t.elapsed();
    const qint64 firstPaint = paint(*top);
    t.start();
    ctrlEnd(*editor);
    const qint64 end = t.elapsed() + paint(*top);
    t.start();
    typeAtEnd(*editor);
    const qint64 typed = t.elapsed() + paint(*top);
    const qint64 total = whole.elapsed();

    QString held;
    if (window) {
        held = window->editorWholeText();
    } else {
        QStringList blocks;
        for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next())
            blocks << b.text();
        held = blocks.join(QStringLiteral("\r\n"));
    }
    const bool same = held == text + QLatin1Char('x');
    std::printf("%s %s %.2f MB %s: load %lld, paint %lld, ctrl+end %lld, type %lld, total %lld ms; %s%s\n",
                qPrintable(args.at(1)), raw ? qPrintable(args.value(4) + QLatin1Char('/') + args.value(5)) : "",
                double(bytes) / (1024 * 1024), qPrintable(args.at(3)), load, firstPaint, end, typed, total,
                same ? "text as in the file" : "text differs",
                ui.shown.isEmpty() ? "" : qPrintable(QStringLiteral("; box: ") + ui.shown.join(QStringLiteral(" | "))));
    return 0;
}
