/*
 * Lets the operator pick an output format and a file, then either hands the source a task that
 * writes the result or saves the choice as a job file with its SQL beside it. An export goes from
 * exportSelected through chooseFile to runExport, which hides the dialog, shows the shared
 * progress window and starts the task; the task's done or failed callback ends the run. The chosen
 * format is found by its row in the list, so list and format table must keep one order. Source and
 * dialog may both go while an export runs, which is why the callbacks check before they use
 * either.
 */
#include "workbench/ui/ExportDialog.h"

#include "common/AppError.h"
#include "common/AtomicFile.h"
#include "common/ProgressSink.h"
#include "common/UiServices.h"
#include "engine/Database.h"
#include "engine/ParameterScan.h"
#include "engine/Query.h"
#include "engine/ResultSet.h"
#include "export/ExportFormat.h"
#include "export/ExportJob.h"
#include "export/ExportRun.h"
#include "export/OutputName.h"
#include "export/QueryRowSource.h"
#include "export/ScriptWorkbook.h"
#include "statement/QueryRule.h"
#include "statement/SqlTextFile.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/ExportCoordinator.h"
#include "workbench/ui/ProgressWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace {

// The list's pictures: a coloured page with the program's letter.
QIcon documentIcon(const QColor& colour, const QString& letter)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(150), 1));
    p.setBrush(Qt::white);
    // Edges on half pixels centre the one-pixel pen on whole pixels, so antialiasing does not
    // smear the outline over two.
    p.drawRect(QRectF(5.5, 1.5, 22, 29));
    p.setBrush(colour);
    p.drawRect(QRectF(1.5, 8.5, 18, 16));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(1.5, 8.5, 18, 16), Qt::AlignCenter, letter);
    return QIcon(pm);
}

// One list cell a format.
constexpr int kCellWidth = 78;

// The last name chosen, with the extension of the type about to be written.
QString withSuffix(const QString& path, const QString& suffix)
{
    // Only the last extension is exchanged and the folder is kept: out/a.b.xls with csv gives
    // out/a.b.csv, while a.CSV stays as it is. A name such as .profile has an empty base, so the
    // whole name is kept and becomes .profile.csv. An empty path stays empty instead of turning
    // into a bare extension.
    if (path.isEmpty())
        return path;
    const QFileInfo info(path);
    if (info.suffix().compare(suffix, Qt::CaseInsensitive) == 0)
        return path;
    const QString name = info.fileName();
    const QString base = info.completeBaseName().isEmpty() ? name : info.completeBaseName();
    return path.left(path.size() - name.size()) + base + QLatin1Char('.') + suffix;
}

// A script's whole run in one workbook, a sheet a result and the sheet
// "SQL", as qtool-export --script writes it.
std::function<void(const ExportTask::ReadResult&, ProgressSink&, const std::atomic<bool>&)>
wholeRun(const ExportFormat::Target& target, const std::vector<RunResult>& results,
         const XlsxWriter::DatabaseRecord& database, const std::shared_ptr<qint64>& written,
         const std::shared_ptr<QStringList>& notices)
{
    // Captures by copy, because the task may run after the caller's target, results and database
    // record are gone. The count and the notices are shared pointers, so what is written here is
    // seen by the dialog's done callback.
    return [=](const ExportTask::ReadResult& read, ProgressSink& progress, const std::atomic<bool>& stop) {
        ScriptWorkbook book(target);
        progress.setRange(0, 0);
        for (size_t i = 0; i < results.size(); ++i) {
            const RunResult& statement = results[i];
            QElapsedTimer timer;
            // Started before read, so the seconds recorded for a sheet include the time until its
            // rows arrive, not just the writing.
            timer.start();
            read(int(i), [&](Query& rows) {
                QueryRowSource source(rows);
                const ExportRowLoop::Result result = ExportRun::fromStatement(
                    book.resultWriter(ScriptWorkbook::sheetName(statement.number, statement.sheet)), rows.columns(),
                    source, stop, ExportRowLoop::stepping(progress));
                // Comes after the sheet is written, since only then is the row count known. The
                // timer's 1500 ms are recorded as 1.5 s. Rows add up over the results: sheets of
                // 10 and 5 rows leave the shared count at 15.
                book.add(statement.number, statement.sql, statement.values, result.rows,
                         double(timer.elapsed()) / 1000);
                *written += result.rows;
                for (const QString& notice : result.notices)
                    *notices << QStringLiteral("「%1」：%2").arg(book.lastSheet(), notice);
            });
        }
        // Must follow the loop: the workbook is finished once each result has its sheet and its
        // entry.
        for (const QString& notice : book.finish(database, stop))
            *notices << QStringLiteral("「%1」：%2").arg(XlsxWriter::sqlSheetName(), notice);
    };
}

} // namespace

// Lays the window out by absolute positions, with extra added to whatever has to stretch or move
// right when the format row is wider than the base width. The source is held by a QPointer, which
// turns null when the source is destroyed.
ExportDialog::ExportDialog(AppContext& ctx, ExportSource& source, ExportCoordinator& exports, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint)
    , m_ctx(ctx)
    , m_source(&source)
    , m_exports(exports)
{
    setObjectName(QStringLiteral("ExportDialog"));
    setWindowTitle(QStringLiteral("工具->導出資料"));
    // Wide enough for every format in one row (the cells and the panel's
    // margins), never narrower than the window's first 339 pixels; the
    // buttons keep their places from the right edge.
    const int extra = std::max(0, int(ExportFormat::all().size()) * kCellWidth + 12 - 339);
    // With six formats extra is 6 * 78 + 12 - 339 = 141 and the width 480; with four the sum is
    // -15, so extra is 0 and the width stays 339.
    setFixedSize(339 + extra, 157);

    auto* strip = new QLabel(QStringLiteral("導出類型 :  "), this);
    strip->setObjectName(QStringLiteral("captionLabel"));
    strip->setGeometry(5, 2, 330 + extra, 17);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("typePanel"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setGeometry(0, 19, 339 + extra, 96);

    m_typeList = new QListWidget(panel);
    m_typeList->setObjectName(QStringLiteral("typeList"));
    // Read out as its caption on the strip above it.
    m_typeList->setAccessibleName(QStringLiteral("導出類型"));
    m_typeList->setGeometry(panel->contentsRect());
    m_typeList->setViewMode(QListView::IconMode);
    m_typeList->setIconSize(QSize(32, 32));
    m_typeList->setMovement(QListView::Static);
    m_typeList->setResizeMode(QListView::Adjust);
    m_typeList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_typeList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_typeList->setFrameShape(QFrame::NoFrame);
    m_typeList->setCursor(Qt::PointingHandCursor);
    m_typeList->setGridSize(QSize(kCellWidth, 72));
    // One row: no room, and no need, for a scroll bar.
    m_typeList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_typeList->setTextElideMode(Qt::ElideNone);
    m_typeList->setWordWrap(true);
    // Items are added in table order and must stay in it: selectedFormat uses an item's row as the
    // index into ExportFormat::all().
    for (const ExportFormat::Format& format : ExportFormat::all())
        new QListWidgetItem(documentIcon(QColor::fromRgb(format.iconRgb), QString(QLatin1Char(format.iconLetter))),
                            QString::fromLatin1(format.caption), m_typeList);
    // Nothing is chosen at first, so selectedFormat returns null until the operator picks a
    // format.
    m_typeList->setCurrentItem(nullptr);
    m_typeList->clearSelection();

    m_helpButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogHelpButton), QStringLiteral("&Help"), this);
    m_helpButton->setObjectName(QStringLiteral("helpButton"));
    m_helpButton->setGeometry(4, 129, 60, 25);
    // Push buttons in a QDialog are auto-default unless this is switched off, and Enter would then
    // press one of them.
    m_helpButton->setAutoDefault(false);

    m_typeLabel = new QLabel(QStringLiteral("請選擇 "), this);
    m_typeLabel->setObjectName(QStringLiteral("typeLabel"));
    m_typeLabel->setGeometry(71, 135, 40 + extra, 16);
    m_typeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QFont labelFont = m_typeLabel->font();
    labelFont.setFamilies({QStringLiteral("新細明體"), QStringLiteral("PMingLiU"), QStringLiteral("Noto Sans CJK TC")});
    m_typeLabel->setFont(labelFont);

    m_jobButton = new QPushButton(QStringLiteral("另存為工作…"), this);
    m_jobButton->setObjectName(QStringLiteral("jobButton"));
    m_jobButton->setGeometry(113 + extra, 129, 86, 25);
    m_jobButton->setAutoDefault(false);

    m_exportButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("導 出"), this);
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    m_exportButton->setGeometry(202 + extra, 129, 60, 25);
    m_exportButton->setAutoDefault(false);

    m_closeButton
        = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("&Close"), this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setGeometry(275 + extra, 129, 62, 25);
    m_closeButton->setAutoDefault(false);

    connect(m_typeList, &QListWidget::itemSelectionChanged, this, &ExportDialog::updateTypeLabel);
    connect(m_typeList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // exportSelected goes by the selection, so the clicked item is made current, and with it
        // selected, first.
        m_typeList->setCurrentItem(item);
        exportSelected();
    });
    // No button is the default: Enter belongs to the type list, where it
    // exports as a double-click does.
    m_typeList->installEventFilter(this);
    connect(m_helpButton, &QPushButton::clicked, this, &ExportDialog::showHelp);
    connect(m_exportButton, &QPushButton::clicked, this, &ExportDialog::exportSelected);
    connect(m_jobButton, &QPushButton::clicked, this, &ExportDialog::saveAsJob);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::close);
}

void ExportDialog::setVisible(bool visible)
{
    // Opened while a failed export's progress window stays up, it must not
    // open beneath that window, which is kept on top.
    if (visible && !isVisible()) {
        const ProgressWindow* progress = m_exports.progressWindow();
        const bool onTop = progress && progress->isVisible();
        // Changing a window flag hides a visible window and may recreate it, so this happens
        // before the base class shows the dialog, and only if the flag differs. An opening with no
        // progress window in view takes the flag off again.
        if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop)
            setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    }
    QDialog::setVisible(visible);
}

bool ExportDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_typeList && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Enter carries KeypadModifier, so that one is masked out. Enter with Ctrl,
        // Shift or Alt is left to the base class.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & ~Qt::KeypadModifier)) {
            // An item can be current without being selected, for example after the selection was
            // cleared, and exportSelected would then find nothing; hence the explicit selection.
            // With no current item the key is still consumed.
            if (QListWidgetItem* item = m_typeList->currentItem()) {
                m_typeList->setCurrentItem(item);
                item->setSelected(true);
                exportSelected();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ExportDialog::updateTypeLabel()
{
    // An emptied selection leaves the last caption standing.
    const QList<QListWidgetItem*> selected = m_typeList->selectedItems();
    if (!selected.isEmpty())
        m_typeLabel->setText(selected.front()->text());
}

void ExportDialog::showHelp()
{
    m_ctx.ui->showMessage(QStringLiteral(" 系統暫無此工功能! "));
}

bool ExportDialog::chooseFile(const ExportFormat::Format& format, QString& fileName)
{
    const QString suffix = QString::fromLatin1(format.dialogSuffix);
    const QString filter = QString::fromLatin1(format.dialogFilter);
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.filter = filter;
    // The last entry chosen, when this filter has it (both have "*.* (*)").
    const QStringList entries = filter.split(QStringLiteral(";;"));
    request.selectedFilter = entries.contains(m_lastFilter) ? m_lastFilter : entries.front();
    request.defaultSuffix = suffix;
    // Before the first accepted dialog the last name is empty, and withSuffix keeps it so: no name
    // is suggested.
    request.initialPath = withSuffix(m_lastFileName, suffix);
    request.confirmOverwrite = true;
    const FileDialogResult result = m_ctx.ui->runFileDialog(request);
    if (!result.accepted || result.path.isEmpty())
        return false;
    // Path and filter are remembered only after acceptance, so a cancelled dialog changes neither
    // them nor the caller's fileName.
    m_lastFileName = result.path;
    if (!result.selectedFilter.isEmpty())
        m_lastFilter = result.selectedFilter;
    fileName = result.path;
    return true;
}

bool ExportDialog::sourceAvailable()
{
    if (m_source)
        return true;
    m_ctx.ui->showMessage(QStringLiteral("查詢窗口已關閉"));
    return false;
}

const ExportFormat::Format* ExportDialog::selectedFormat() const
{
    const QList<QListWidgetItem*> selected = m_typeList->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    const ExportFormat::Format& format = ExportFormat::all()[size_t(m_typeList->row(selected.front()))];
    // A listed format that does not write counts as no choice: exportSelected then returns
    // silently, and saveAsJob asks for a choice.
    return format.writes() ? &format : nullptr;
}

QString ExportDialog::statementFor(const ExportFormat::Format& format) const
{
    // Uses m_source unchecked, so callers must have passed sourceAvailable first.
    return format.rows == ExportFormat::Rows::Rerun ? m_source->wholeText() : m_source->result().sql();
}

void ExportDialog::exportSelected()
{
    // Each refusal that can be known beforehand comes before the file dialog, so nobody picks a
    // file for an export that cannot start.
    const ExportFormat::Format* chosen = selectedFormat();
    if (!chosen)
        return;
    const ExportFormat::Format& format = *chosen;
    // The flag lives in the shared coordinator, so an export started from another dialog blocks
    // this one too.
    if (m_exports.exportRunning()) {
        m_ctx.ui->showMessage(QStringLiteral("正在導出，請稍候"));
        return;
    }
    if (!sourceAvailable())
        return;
    if (m_source->busy()) {
        QApplication::beep();
        return;
    }
    // A rerun runs the editor's text: it must be a query.
    if (format.rows == ExportFormat::Rows::Rerun && !QueryRule::isQueryOnly(m_source->wholeText())) {
        m_ctx.ui->showMessage(QueryRule::refusalMessage());
        return;
    }
    QString fileName;
    if (!chooseFile(format, fileName))
        return;
    // The window may have gone while the dialog was up.
    if (!sourceAvailable())
        return;
    runExport(format, fileName);
}

// Sets the running flag and the stop handler before the task starts. While the dialog lives, each
// way out (done, failed, start refused) has to clear both again, or the coordinator would go on
// reporting a running export and exportSelected would refuse the next one.
void ExportDialog::runExport(const ExportFormat::Format& format, const QString& fileName)
{
    hide();
    m_exports.showProgressWindow();
    m_exports.setExportRunning(true);

    // Filled on the worker, read here once the export has answered.
    auto written = std::make_shared<qint64>(0);
    // Shared pointers, because this function may have returned by the time the task fills them and
    // done reads them.
    auto notices = std::make_shared<QStringList>();
    const bool rerun = format.rows == ExportFormat::Rows::Rerun;
    // A workbook of a script's run holds every result of it.
    const std::vector<RunResult> run
        = format.takes(ExportFormat::HoldsSheets) ? m_source->runResults() : std::vector<RunResult>{};
    // A rerun runs the editor's whole text again, taking no input
    // meanwhile; the others write the statement on show.
    ExportFormat::Target target{fileName, statementFor(format)};
    ExportTask task;
    task.blocksInput = rerun;
    // The run is empty when the format holds no sheets or the source has no results to give; the
    // export then takes the single-statement path below.
    if (!run.empty()) {
        QStringList texts;
        for (const RunResult& statement : run)
            texts << statement.sql;
        // The target carries the statements of the run as one text: A and B become "A;", CR LF,
        // "B".
        target.statement = texts.join(QStringLiteral(";\r\n"));
        XlsxWriter::DatabaseRecord database
            = m_ctx.db ? ScriptWorkbook::databaseOf(m_ctx.db->profile()) : XlsxWriter::DatabaseRecord{};
        // The record is completed here, before the start, so the task gets a copy and does not
        // reach into m_ctx. Without a database it holds defaults and the export time.
        database.exported = ScriptWorkbook::exportTime();
        task.writeRun = wholeRun(target, run, database, written, notices);
    } else {
        task.write
            = [&format, target, written, notices](Query& rows, ProgressSink& progress, const std::atomic<bool>& stop) {
                  const ExportRowLoop::Result result = ExportRun::fromQuery(format, target, rows, progress, stop);
                  *written = result.rows;
                  *notices = result.notices;
              };
    }
    // Progress goes by way of the coordinator and not the dialog, so it needs no check that the
    // dialog lives, but the coordinator must outlast the task. The window is looked up at each
    // report, because it may have been closed in between.
    ExportCoordinator* exports = &m_exports;
    task.progressed = [exports](qint64 value, qint64 maximum) {
        if (ProgressWindow* window = exports->progressWindow())
            window->showProgress(value, maximum);
    };
    // The dialog may have gone by the time the export answers.
    ExportDialog* self = this;
    // self is a bare pointer and may be used only after the token proves the dialog still exists.
    // The token is held weakly; a shared copy would keep it from ever expiring while the task
    // lives. The callback touches widgets, so it has to run on the GUI thread.
    task.done = [self, alive = std::weak_ptr<char>(m_alive), fileName, written, notices] {
        if (alive.expired())
            return;
        // The run is ended before the messages appear, so the coordinator no longer reports it as
        // running while they are up.
        self->m_exports.setExportRunning(false);
        self->m_exports.setStopHandler({});
        // What was cut or replaced, in one notice that names the file.
        QStringList notice = *notices;
        // With no notices the operator sees just the success message. Otherwise a line with the
        // row count and the file goes in front, and the notices follow, one to a line.
        if (!notice.isEmpty()) {
            notice.prepend(
                QStringLiteral("已將 %1 列寫入「%2」。").arg(*written).arg(QDir::toNativeSeparators(fileName)));
            self->m_ctx.ui->showMessage(notice.join(QLatin1Char('\n')));
        }
        self->m_ctx.ui->showMessage(QStringLiteral("ExportSuccessfully"));
        // Closed before show: setVisible would put the dialog on top if it still found the
        // progress window visible.
        self->m_exports.closeProgressWindow();
        self->show();
    };
    task.failed = [self, alive = std::weak_ptr<char>(m_alive)](const std::exception_ptr& error) {
        if (alive.expired())
            return;
        self->m_exports.setExportRunning(false);
        self->m_exports.setStopHandler({});
        // The error is rethrown twice: here to tell a cancel from a failure, and below inside
        // guard, which handles the failure. After a cancel the dialog comes back; after a failure
        // it stays hidden, and setVisible deals with the remaining progress window when it is next
        // opened.
        try {
            std::rethrow_exception(error);
        } catch (const CancelledError&) {
            // Stopped by the operator: nothing written, nothing to report
            // (the query window's status bar says so).
            self->m_exports.closeProgressWindow();
            self->show();
            return;
        } catch (...) {
        }
        // The progress window stays where the export stopped.
        self->m_ctx.errors().guard([&] { std::rethrow_exception(error); });
    };
    // Installed before startExport, so a stop request finds its handler as soon as the task runs.
    // Both the dialog and its source may be gone by then, so both are checked.
    m_exports.setStopHandler([self, alive = std::weak_ptr<char>(m_alive)] {
        if (!alive.expired() && self->m_source)
            self->m_source->stopExport();
    });
    if (!m_source->startExport(std::move(task))) {
        // The source refused the task, so what was set up above is undone here and the dialog
        // returns with a beep.
        m_exports.setExportRunning(false);
        m_exports.setStopHandler({});
        m_exports.closeProgressWindow();
        show();
        QApplication::beep();
    }
}

namespace {

// A word for sh that gives path as it is.
QString shellWord(const QString& path)
{
    // Paths made of letters and digits of any script, underscores and the listed marks need no
    // quotes: /home/日報.job passes as it is, while one with a space is quoted. An empty path does
    // not match and becomes a pair of quotes.
    static const QRegularExpression plain(QStringLiteral("^[\\w./+:@%=-]+$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    // Between single quotes sh takes everything literally except the quote itself, so each one
    // closes the word, adds an escaped quote and opens it again: it's.job becomes 'it'\''s.job'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

void ExportDialog::saveAsJob()
{
    const ExportFormat::Format* format = selectedFormat();
    if (!format) {
        m_ctx.ui->showMessage(QStringLiteral("請先選擇導出類型"));
        return;
    }
    if (!sourceAvailable())
        return;
    // The job runs the statement again, unattended: it must be a query.
    const QString sql = statementFor(*format);
    // Tested before the file dialog, on a copy of the text; that same copy is what gets saved,
    // even if the editor changes meanwhile.
    if (!QueryRule::isQueryOnly(sql)) {
        m_ctx.ui->showMessage(QueryRule::refusalMessage());
        return;
    }
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.filter = QStringLiteral("*.job (*.job);;*.* (*)");
    request.selectedFilter = QStringLiteral("*.job (*.job)");
    request.defaultSuffix = QStringLiteral("job");
    request.confirmOverwrite = true;
    const FileDialogResult chosen = m_ctx.ui->runFileDialog(request);
    if (!chosen.accepted || chosen.path.isEmpty())
        return;
    const QFileInfo job(chosen.path);
    // Only the last extension is dropped: daily.v2.job gives the base daily.v2 and the statement
    // file daily.v2.SQL in the same folder. A name without an extension is used whole.
    const QString base = job.suffix().isEmpty() ? job.fileName() : job.completeBaseName();
    const QString sqlPath = job.absolutePath() + QLatin1Char('/') + base + QStringLiteral(".SQL");

    // The draft names the statement file without its folder. The output is a pattern, so the base
    // is escaped before the date field is added; base daily and suffix csv give
    // daily_{date:yyyyMMdd}.csv.
    ExportJob::Draft draft;
    draft.sqlFile = QFileInfo(sqlPath).fileName();
    draft.format = ExportFormat::name(*format);
    // Beside the job, one file a day it runs.
    draft.output
        = OutputName::escaped(base) + QStringLiteral("_{date:yyyyMMdd}.") + QString::fromLatin1(format->dialogSuffix);
    // The general encoding flag wins if a format has both. A format with neither leaves the
    // draft's encoding untouched.
    if (format->takes(ExportFormat::TakesEncoding))
        draft.encoding = ExportFormat::encodingName(ExportFormat::DefaultEncoding);
    else if (format->takes(ExportFormat::TakesBig5Encoding))
        draft.encoding = ExportFormat::encodingName(ExportFormat::Encoding::Cp950);
    // The statement's parameters with the values the result on show ran
    // with; the operator fills in the others.
    const ParameterValues& used = m_source->result().parameterValues();
    // Names are scanned from the statement to be saved, which for a rerun is the editor's text, so
    // some may be missing among the result's values; those get an empty string.
    for (const QString& name : ParameterScan::parameterNames(sql))
        draft.params.append({name, used.value(name).value_or(QString())});
    // The statement is saved before the job, so if that throws, no new job is written that points
    // to a missing file. guard turns an exception into false, and the closing message is then
    // skipped.
    const bool saved = m_ctx.errors().guard([&] {
        // What CP950 lacks is kept in UTF-8, which qtool-export reads too.
        const bool lossy = !SqlTextFile::lostInCp950(sql).isEmpty();
        // One character outside CP950 is enough to switch the whole file to UTF-8.
        SqlTextFile::save(sqlPath, sql, lossy ? SqlTextFile::Encoding::Utf8 : SqlTextFile::Encoding::Cp950);
        AtomicFile file(job.absoluteFilePath(), AtomicFile::Style::Document);
        file.buffer() = ExportJob::text(draft);
        file.commit();
    });
    if (!saved)
        return;
    // The two paths in the text use the platform's separators; the command keeps forward slashes
    // and is quoted for sh. All three go in with one arg call, so a %2 inside a path is not taken
    // for a placeholder.
    m_ctx.ui->showMessage(QStringLiteral("已存為工作「%1」，敘述在「%2」。\n執行它的命令：\nqtool-export --job %3")
                              .arg(QDir::toNativeSeparators(job.absoluteFilePath()), QDir::toNativeSeparators(sqlPath),
                                   shellWord(job.absoluteFilePath())));
}
