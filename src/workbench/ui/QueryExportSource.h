#pragma once

#include "export/ExportSource.h"

class QueryWindow;

// The query window as an export dialog sees it. A child of the window, so
// it goes when the window goes.
class QueryExportSource final : public ExportSource {
public:
    explicit QueryExportSource(QueryWindow& window);

    const ResultSet& result() const override;
    QString wholeText() const override;
    bool busy() const override;
    std::vector<RunResult> runResults() const override;
    bool startExport(ExportTask task) override;
    void stopExport() override;

private:
    QueryWindow& m_window;
};
