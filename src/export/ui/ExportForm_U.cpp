/*
 * Builds the export dialog and takes an export from the chosen list row to a written file.
 * BitBtn2Click is the gate: it checks the row, the shared running flag, the query window and, for
 * text, the query rule, then gets a name from chooseFile and calls runExport. That hides the
 * dialog, shows the one progress window and writes through a ProgressBarSink while RunningExport
 * holds the flag. The query window's pointer can become null, so it is tested again after the file
 * dialog.
 */
#include "export/ui/ExportForm_U.h"

#include "common/AppContext.h"
#include "common/UiServices.h"
#include "connection/Query.h"
#include "export/TextExport.h"
#include "export/XLSFile.h"
#include "export/ui/ProgressBarSink.h"
#include "export/ui/Wait_U.h"
#include "workbench/QueryRule.h"
#include "workbench/ui/DataSearch.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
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
    // The half-pixel origin puts the 1-pixel pen on whole pixels: the left edge at 5.5 covers 5 to
    // 6 and the right one at 27.5 covers 27 to 28, so antialiasing does not blur them.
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

// Clears the one-export flag and the query window's lock however the export ends.
class RunningExport {
public:
    // A null window sets the flag alone and locks nothing.
    RunningExport(bool& flag, TFrm_DataSearch* window) : m_flag(flag), m_window(window)
    {
        m_flag = true;
        if (m_window)
            m_window->setExportRunning(true);
    }
    ~RunningExport()
    {
        if (m_window)
            m_window->setExportRunning(false);
        m_flag = false;
    }
    // A copy's destructor would clear the flag while the export still runs.
    RunningExport(const RunningExport&) = delete;
    RunningExport& operator=(const RunningExport&) = delete;

private:
    bool& m_flag;
    // Turns null if the window is destroyed during the export, and the destructor then skips the
    // unlock.
    QPointer<TFrm_DataSearch> m_window;
};

// chooseFile splits these at the double semicolon. The last entry must be spelled alike in both
// for a choice of it to carry over from one type to the other.
const QString kTextFilter = QStringLiteral("*.TXT (*.TXT);;*.* (*)");
const QString kXlsFilter = QStringLiteral("*.XLS (*.XLS);;*.* (*)");

} // namespace

TFrm_ExportForm::TFrm_ExportForm(AppContext& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("Frm_ExportForm"));
    setWindowTitle(QStringLiteral("工具->導出資料"));
    setFixedSize(339, 157);

    auto* strip = new QLabel(QStringLiteral("導出類型 :  "), this);
    strip->setObjectName(QStringLiteral("Label1"));
    strip->setGeometry(5, 2, 330, 17);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setGeometry(0, 19, 339, 96);

    ListView1 = new QListWidget(panel);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // Needs the panel's frame and geometry set above, as contentsRect is what the frame leaves
    // free.
    ListView1->setGeometry(panel->contentsRect());
    ListView1->setViewMode(QListView::IconMode);
    ListView1->setIconSize(QSize(32, 32));
    ListView1->setMovement(QListView::Static);
    ListView1->setResizeMode(QListView::Adjust);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setFrameShape(QFrame::NoFrame);
    ListView1->setCursor(Qt::PointingHandCursor);
    ListView1->setGridSize(QSize(78, 72));
    ListView1->setTextElideMode(Qt::ElideNone);
    ListView1->setWordWrap(true);
    const QIcon icons[] = {documentIcon(QColor(0x2B, 0x57, 0x9A), QStringLiteral("W")),
                           documentIcon(QColor(0x21, 0x73, 0x46), QStringLiteral("X")),
                           documentIcon(QColor(0xD3, 0x5F, 0x1E), QStringLiteral("H")),
                           documentIcon(QColor(0x60, 0x60, 0x60), QStringLiteral("T"))};
    // Rows must keep the order of ExportIndex, since BitBtn2Click compares the row number with it.
    // The icon number is separate: row 0, Excel, takes icons[1], the X page.
    const struct {
        const char* caption;
        int icon;
    } items[] = {{"Microsoft Excel", 1}, {"Microsoft Word", 0}, {"Html(*.htm)", 2}, {"Text(*.txt)", 3}};
    for (const auto& item : items)
        new QListWidgetItem(icons[item.icon], QString::fromLatin1(item.caption), ListView1);
    // Nothing starts selected, so BitBtn2Click returns quietly until the operator picks a row.
    ListView1->setCurrentItem(nullptr);
    ListView1->clearSelection();

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogHelpButton), QStringLiteral("&Help"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(4, 129, 60, 25);

    Label2 = new QLabel(QStringLiteral("請選擇 "), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(71, 135, 128, 16);
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QFont labelFont = Label2->font();
    labelFont.setFamilies({QStringLiteral("新細明體"), QStringLiteral("PMingLiU"), QStringLiteral("Noto Sans CJK TC")});
    Label2->setFont(labelFont);

    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("導 出"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(202, 129, 60, 25);
    BitBtn2->setAutoDefault(false);

    BitBtn3 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("&Close"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setGeometry(275, 129, 62, 25);
    BitBtn3->setAutoDefault(false);

    connect(ListView1, &QListWidget::itemSelectionChanged, this, &TFrm_ExportForm::ListView1Change);
    connect(ListView1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // BitBtn2Click reads the selection, not the clicked item, so the item is made current, and
        // thereby selected, first.
        ListView1->setCurrentItem(item);
        ListView1DblClick();
    });
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_ExportForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrm_ExportForm::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::close);
}

void TFrm_ExportForm::ListView1Change()
{
    const QList<QListWidgetItem*> selected = ListView1->selectedItems();
    if (!selected.isEmpty())
        Label2->setText(selected.front()->text());
}

void TFrm_ExportForm::BitBtn1Click()
{
    m_ctx.ui->showMessage(QStringLiteral(" 系統暫無此工功能! "));
}

void TFrm_ExportForm::ListView1DblClick()
{
    BitBtn2Click();
}

// On acceptance the path and filter are remembered for the next call; on cancel, or with an empty
// path, fileName and the remembered values stay as they were.
bool TFrm_ExportForm::chooseFile(const QString& suffix, const QString& filter, QString& fileName)
{
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.filter = filter;
    // The last entry chosen, when this filter has it (both have "*.* (*)").
    const QStringList entries = filter.split(QStringLiteral(";;"));
    // After a text export under *.TXT, an Excel export starts at *.XLS, as its filter lacks the
    // old entry; after *.* it starts at *.* again.
    request.selectedFilter = entries.contains(m_lastFilter) ? m_lastFilter : entries.front();
    request.defaultSuffix = suffix;
    request.initialPath = m_lastFileName;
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

void TFrm_ExportForm::BitBtn2Click()
{
    const QList<QListWidgetItem*> selected = ListView1->selectedItems();
    const int index = selected.isEmpty() ? -1 : ListView1->row(selected.front());
    // No selection gives -1, and the Word and Html rows give 1 and 2; these end here without a
    // message.
    if (index != ExcelIndex && index != TextIndex)
        return;
    // The flag is static, so this also stops a second dialog while another one's export lets the
    // event loop run.
    if (s_exportRunning) {
        m_ctx.ui->showMessage(QStringLiteral("正在導出，請稍候"));
        return;
    }
    if (!ActiveQueryWindow) {
        m_ctx.ui->showMessage(QStringLiteral("查詢窗口已關閉"));
        return;
    }
    QString fileName;
    if (index == TextIndex) {
        // Text export runs the editor's text again, so that text is checked here, and refused
        // before a file name is asked for. Excel export is not given the text.
        if (!QueryRule::isQueryOnly(ActiveQueryWindow->editorWholeText())) {
            m_ctx.ui->showMessage(QueryRule::refusalMessage());
            return;
        }
        if (!chooseFile(QStringLiteral("TXT"), kTextFilter, fileName))
            return;
    } else {
        if (!chooseFile(QStringLiteral("XLS"), kXlsFilter, fileName))
            return;
    }
    // The window may have gone while the dialog was up.
    if (!ActiveQueryWindow) {
        m_ctx.ui->showMessage(QStringLiteral("查詢窗口已關閉"));
        return;
    }
    runExport(index, fileName);
}

// Relies on the caller having just tested ActiveQueryWindow, which is used here without another
// test.
void TFrm_ExportForm::runExport(int index, const QString& fileName)
{
    hide();
    if (!ActiveProgressWindow)
        ActiveProgressWindow = new TFrm_Wait();
    // A window left from a failed export is reused and may have been hidden by its button, so it
    // is shown either way.
    ActiveProgressWindow->show();
    ActiveProgressWindow->raise();

    qint64 leftOut = 0;
    const bool ok = m_ctx.errors().guard([&] {
        TFrm_DataSearch* window = ActiveQueryWindow.data();
        // Leaves scope with the lambda, and its destructor then puts the last counted position on
        // the bar.
        ProgressBarSink progress(ActiveProgressWindow->PB1);
        if (index == TextIndex) {
            RunningExport running(s_exportRunning, nullptr);
            ExportToText(window->mainData(), fileName, progress);
        } else {
            RunningExport running(s_exportRunning, window);
            leftOut = ExportQueryToXls(window->mainData(), fileName, progress);
        }
    });
    if (!ok)
        return;   // the progress window stays where the export stopped

    if (leftOut > 0)
        m_ctx.ui->showMessage(::rowsLeftOutMessage(leftOut));
    m_ctx.ui->showMessage(QStringLiteral("ExportSuccessfully"));
    // Clears the QPointer too, so the next export builds a fresh window with its bar at 0. The
    // sink that wrote to the bar is already gone.
    delete ActiveProgressWindow.data();
    show();
}

void TFrm_ExportForm::ExportToText(Query& query, const QString& fileName, ProgressSink& progress)
{
    const QString sql = ActiveQueryWindow ? ActiveQueryWindow->editorWholeText() : QString();
    TextExport::exportToText(query, sql, fileName, progress);
}
