#pragma once

#include <QDialog>
#include <QString>

struct AppContext;
class ProgressSink;
class QLabel;
class QListWidget;
class QPushButton;
class Query;

// The export window: pick "Microsoft Excel" or "Text(*.txt)" and a file name;
// the current result of the query window is written there.
class TFrm_ExportForm : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_ExportForm(AppContext& ctx, QWidget* parent = nullptr);

    enum ExportIndex { ExcelIndex = 0, WordIndex = 1, HtmlIndex = 2, TextIndex = 3 };

    QListWidget* ListView1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;

    void ListView1Change();
    void BitBtn1Click();
    void BitBtn2Click();
    void ListView1DblClick();

    // Runs the query window's whole editor text again on query and writes
    // the fresh result as colon-separated text.
    void ExportToText(Query& query, const QString& fileName, ProgressSink& progress);

    // True while any export window's export runs.
    static bool exportRunning() { return s_exportRunning; }

private:
    // Shows the save dialog; false when cancelled.
    bool chooseFile(const QString& suffix, const QString& filter, QString& fileName);
    void runExport(int index, const QString& fileName);

    AppContext& m_ctx;
    QString m_lastFileName;
    QString m_lastFilter;
    inline static bool s_exportRunning = false;
};
