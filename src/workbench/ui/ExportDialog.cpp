#include "workbench/ui/ExportDialog.h"

#include "common/AppError.h"
#include "common/ProgressSink.h"
#include "common/ReplacedCharacters.h"
#include "common/UiServices.h"
#include "engine/Query.h"
#include "export/CsvWriter.h"
#include "export/QueryRowSource.h"
#include "export/TextExport.h"
#include "export/WorksheetExport.h"
#include "export/XlsxWriter.h"
#include "statement/QueryRule.h"
#include "workbench/ui/AppContext.h"
#include "workbench/ui/ExportCoordinator.h"
#include "workbench/ui/ProgressWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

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

const QString kTextFilter = QStringLiteral("*.TXT (*.TXT);;*.* (*)");
const QString kXlsFilter = QStringLiteral("*.XLS (*.XLS);;*.* (*)");
const QString kXlsxFilter = QStringLiteral("*.xlsx (*.xlsx);;*.* (*)");
const QString kCsvFilter = QStringLiteral("*.csv (*.csv);;*.* (*)");

// The last name chosen, with the extension of the type about to be written.
QString withSuffix(const QString& path, const QString& suffix)
{
    if (path.isEmpty())
        return path;
    const QFileInfo info(path);
    if (info.suffix().compare(suffix, Qt::CaseInsensitive) == 0)
        return path;
    const QString name = info.fileName();
    const QString base = info.completeBaseName().isEmpty() ? name : info.completeBaseName();
    return path.left(path.size() - name.size()) + base + QLatin1Char('.') + suffix;
}

} // namespace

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
    // Wide enough for the six kinds in one row; the buttons keep their
    // places from the right edge.
    constexpr int extra = 141;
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
    m_typeList->setGridSize(QSize(78, 72));
    // One row of six: no room, and no need, for a scroll bar.
    m_typeList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_typeList->setTextElideMode(Qt::ElideNone);
    m_typeList->setWordWrap(true);
    const QIcon icons[] = {documentIcon(QColor(0x2B, 0x57, 0x9A), QStringLiteral("W")),
                           documentIcon(QColor(0x21, 0x73, 0x46), QStringLiteral("X")),
                           documentIcon(QColor(0xD3, 0x5F, 0x1E), QStringLiteral("H")),
                           documentIcon(QColor(0x60, 0x60, 0x60), QStringLiteral("T")),
                           documentIcon(QColor(0x10, 0x7C, 0x41), QStringLiteral("X")),
                           documentIcon(QColor(0x3A, 0x7C, 0xA5), QStringLiteral("C"))};
    const struct {
        const char* caption;
        int icon;
    } items[] = {{"Microsoft Excel", 1},
                 // Listed, and exporting nothing: the program has never written these.
                 {"Microsoft Word", 0},
                 {"Html(*.htm)", 2},
                 {"Text(*.txt)", 3},
                 {"Excel 2007+(*.xlsx)", 4},
                 {"CSV(*.csv)", 5}};
    for (const auto& item : items)
        new QListWidgetItem(icons[item.icon], QString::fromLatin1(item.caption), m_typeList);
    m_typeList->setCurrentItem(nullptr);
    m_typeList->clearSelection();

    m_helpButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogHelpButton), QStringLiteral("&Help"), this);
    m_helpButton->setObjectName(QStringLiteral("helpButton"));
    m_helpButton->setGeometry(4, 129, 60, 25);
    m_helpButton->setAutoDefault(false);

    m_typeLabel = new QLabel(QStringLiteral("請選擇 "), this);
    m_typeLabel->setObjectName(QStringLiteral("typeLabel"));
    m_typeLabel->setGeometry(71, 135, 128 + extra, 16);
    m_typeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QFont labelFont = m_typeLabel->font();
    labelFont.setFamilies({QStringLiteral("新細明體"), QStringLiteral("PMingLiU"), QStringLiteral("Noto Sans CJK TC")});
    m_typeLabel->setFont(labelFont);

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
        m_typeList->setCurrentItem(item);
        exportSelected();
    });
    // No button is the default: Enter belongs to the type list, where it
    // exports as a double-click does.
    m_typeList->installEventFilter(this);
    connect(m_helpButton, &QPushButton::clicked, this, &ExportDialog::showHelp);
    connect(m_exportButton, &QPushButton::clicked, this, &ExportDialog::exportSelected);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::close);
}

void ExportDialog::setVisible(bool visible)
{
    // Opened while a failed export's progress window stays up, it must not
    // open beneath that window, which is kept on top.
    if (visible && !isVisible()) {
        const ProgressWindow* progress = m_exports.progressWindow();
        const bool onTop = progress && progress->isVisible();
        if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop)
            setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    }
    QDialog::setVisible(visible);
}

bool ExportDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_typeList && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & ~Qt::KeypadModifier)) {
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
    const QList<QListWidgetItem*> selected = m_typeList->selectedItems();
    if (!selected.isEmpty())
        m_typeLabel->setText(selected.front()->text());
}

void ExportDialog::showHelp()
{
    m_ctx.ui->showMessage(QStringLiteral(" 系統暫無此工功能! "));
}

bool ExportDialog::chooseFile(const QString& suffix, const QString& filter, QString& fileName)
{
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.filter = filter;
    // The last entry chosen, when this filter has it (both have "*.* (*)").
    const QStringList entries = filter.split(QStringLiteral(";;"));
    request.selectedFilter = entries.contains(m_lastFilter) ? m_lastFilter : entries.front();
    request.defaultSuffix = suffix;
    request.initialPath = withSuffix(m_lastFileName, suffix);
    request.confirmOverwrite = true;
    const FileDialogResult result = m_ctx.ui->runFileDialog(request);
    if (!result.accepted || result.path.isEmpty())
        return false;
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

void ExportDialog::exportSelected()
{
    const QList<QListWidgetItem*> selected = m_typeList->selectedItems();
    if (selected.isEmpty())
        return;
    const auto type = ExportType(m_typeList->row(selected.front()));
    if (type == ExportType::Word || type == ExportType::Html)
        return;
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
    QString fileName;
    if (type == ExportType::Text) {
        if (!QueryRule::isQueryOnly(m_source->wholeText())) {
            m_ctx.ui->showMessage(QueryRule::refusalMessage());
            return;
        }
        if (!chooseFile(QStringLiteral("TXT"), kTextFilter, fileName))
            return;
    } else if (type == ExportType::Xlsx) {
        if (!chooseFile(QStringLiteral("xlsx"), kXlsxFilter, fileName))
            return;
    } else if (type == ExportType::Csv) {
        if (!chooseFile(QStringLiteral("csv"), kCsvFilter, fileName))
            return;
    } else {
        if (!chooseFile(QStringLiteral("XLS"), kXlsFilter, fileName))
            return;
    }
    // The window may have gone while the dialog was up.
    if (!sourceAvailable())
        return;
    runExport(type, fileName);
}

void ExportDialog::runExport(ExportType type, const QString& fileName)
{
    hide();
    m_exports.showProgressWindow();
    m_exports.setExportRunning(true);

    // Filled on the worker, read here once the export has answered.
    auto written = std::make_shared<qint64>(0);
    auto leftOut = std::make_shared<qint64>(0);
    auto replaced = std::make_shared<ReplacedCharacters>();
    auto notices = std::make_shared<QStringList>();
    ExportTask task;
    if (type == ExportType::Xlsx || type == ExportType::Csv) {
        // The rows on show and the rest of the statement, not run again.
        std::function<std::unique_ptr<ExportWriter>()> makeWriter;
        if (type == ExportType::Xlsx)
            makeWriter
                = [fileName, sql = m_source->result().sql()] { return std::make_unique<XlsxWriter>(fileName, sql); };
        else
            makeWriter = [fileName] { return std::make_unique<CsvWriter>(fileName); };
        task.write
            = [makeWriter, written, notices](Query& rows, ProgressSink& progress, const std::atomic<bool>& stop) {
                  progress.setRange(0, 0);
                  QueryRowSource source(rows);
                  const ExportRowLoop::Result result = ExportRowLoop::run(rows.columns(), source, makeWriter(), stop,
                                                                          ExportRowLoop::stepping(progress));
                  *written = result.rows;
                  *notices = result.notices;
              };
    } else if (type == ExportType::Text) {
        // Runs the editor's whole text again and writes the fresh rows,
        // taking no input meanwhile.
        task.blocksInput = true;
        task.write = [sql = m_source->wholeText(), fileName, written, replaced](Query& rows, ProgressSink& progress,
                                                                                const std::atomic<bool>& stop) {
            *written = TextExport::exportToText(rows, sql, fileName, progress, replaced.get(), &stop);
        };
    } else {
        task.write = [fileName, written, leftOut, replaced](Query& rows, ProgressSink& progress,
                                                            const std::atomic<bool>& stop) {
            *leftOut = WorksheetExport::exportToWorksheet(rows, fileName, progress, replaced.get(), &stop);
            *written = rows.fetchedRowCount() - *leftOut;
        };
    }
    ExportCoordinator* exports = &m_exports;
    task.progressed = [exports](qint64 value, qint64 maximum) {
        if (ProgressWindow* window = exports->progressWindow()) {
            window->progressBar()->setRange(0, int(maximum));
            window->progressBar()->setValue(int(value));
        }
    };
    // The dialog may have gone by the time the export answers.
    ExportDialog* self = this;
    task.done = [self, alive = std::weak_ptr<char>(m_alive), fileName, written, leftOut, replaced, notices] {
        if (alive.expired())
            return;
        self->m_exports.setExportRunning(false);
        self->m_exports.setStopHandler({});
        // What was cut or replaced, in one notice that names the file.
        QStringList notice = *notices;
        if (*leftOut > 0)
            notice << WorksheetExport::rowsLeftOutMessage(*leftOut);
        if (!replaced->isEmpty())
            notice << replaced->exportMessage();
        if (!notice.isEmpty()) {
            notice.prepend(
                QStringLiteral("已將 %1 列寫入「%2」。").arg(*written).arg(QDir::toNativeSeparators(fileName)));
            self->m_ctx.ui->showMessage(notice.join(QLatin1Char('\n')));
        }
        self->m_ctx.ui->showMessage(QStringLiteral("ExportSuccessfully"));
        self->m_exports.closeProgressWindow();
        self->show();
    };
    task.failed = [self, alive = std::weak_ptr<char>(m_alive)](const std::exception_ptr& error) {
        if (alive.expired())
            return;
        self->m_exports.setExportRunning(false);
        self->m_exports.setStopHandler({});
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
    m_exports.setStopHandler([self, alive = std::weak_ptr<char>(m_alive)] {
        if (!alive.expired() && self->m_source)
            self->m_source->stopExport();
    });
    if (!m_source->startExport(std::move(task))) {
        m_exports.setExportRunning(false);
        m_exports.setStopHandler({});
        m_exports.closeProgressWindow();
        show();
        QApplication::beep();
    }
}
