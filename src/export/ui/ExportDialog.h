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
class ExportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportDialog(AppContext& ctx, QWidget* parent = nullptr);

    enum ExportIndex { ExcelIndex = 0, WordIndex = 1, HtmlIndex = 2, TextIndex = 3 };

    void updateTypeLabel();
    void showHelp();
    void exportSelected();

    // Runs the query window's whole editor text again on query and writes
    // the fresh result as colon-separated text.
    void exportText(Query& query, const QString& fileName, ProgressSink& progress);

    // True while any export window's export runs.
    static bool exportRunning() { return s_exportRunning; }

    // Widgets, for tests.
    QListWidget* typeList() const { return m_typeList; }
    QLabel* typeLabel() const { return m_typeLabel; }
    QPushButton* helpButton() const { return m_helpButton; }
    QPushButton* exportButton() const { return m_exportButton; }
    QPushButton* closeButton() const { return m_closeButton; }

private:
    QListWidget* m_typeList = nullptr;
    QLabel* m_typeLabel = nullptr;
    QPushButton* m_helpButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    // Shows the save dialog; false when cancelled.
    bool chooseFile(const QString& suffix, const QString& filter, QString& fileName);
    void runExport(int index, const QString& fileName);

    AppContext& m_ctx;
    QString m_lastFileName;
    QString m_lastFilter;
    inline static bool s_exportRunning = false;
};
