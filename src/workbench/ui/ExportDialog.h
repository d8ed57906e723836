#pragma once

#include "export/ExportSource.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

struct AppContext;
class ExportCoordinator;
namespace ExportFormat {
struct Format;
}
class QLabel;
class QListWidget;
class QPushButton;

// The export window: pick a format of the list (ExportFormat's rows, in
// their order) and a file name; the source's current result is written
// there.
class ExportDialog : public QDialog {
    Q_OBJECT
public:
    // source and exports must outlive the dialog, or source may go first:
    // the dialog then says the query window has closed.
    ExportDialog(AppContext& ctx, ExportSource& source, ExportCoordinator& exports, QWidget* parent = nullptr);

    void updateTypeLabel();
    void showHelp();
    void exportSelected();
    // Saves the statement and the chosen format as a job for qtool-export
    // --job: the statement as a .SQL file beside the job file.
    void saveAsJob();

    // Widgets, for tests.
    QListWidget* typeList() const { return m_typeList; }
    QLabel* typeLabel() const { return m_typeLabel; }
    QPushButton* helpButton() const { return m_helpButton; }
    QPushButton* exportButton() const { return m_exportButton; }
    QPushButton* jobButton() const { return m_jobButton; }
    QPushButton* closeButton() const { return m_closeButton; }

    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListWidget* m_typeList = nullptr;
    QLabel* m_typeLabel = nullptr;
    QPushButton* m_helpButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_jobButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    // Shows the save dialog; false when cancelled.
    bool chooseFile(const ExportFormat::Format& format, QString& fileName);
    // False, after saying so, when the query window has closed.
    bool sourceAvailable();
    // The format chosen, when it writes; nullptr otherwise.
    const ExportFormat::Format* selectedFormat() const;
    // The statement an export of format writes: the editor's text for a
    // rerun, else the result's.
    QString statementFor(const ExportFormat::Format& format) const;
    void runExport(const ExportFormat::Format& format, const QString& fileName);

    AppContext& m_ctx;
    QPointer<ExportSource> m_source;
    ExportCoordinator& m_exports;
    QString m_lastFileName;
    QString m_lastFilter;
    // Expires with the dialog, for the answers of a running export.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};
