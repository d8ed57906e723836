#pragma once

#include <QPointer>
#include <QWidget>

struct AppContext;
class Query;

// The query window (stub; being built).
class TFrm_DataSearch : public QWidget {
    Q_OBJECT
public:
    explicit TFrm_DataSearch(AppContext& ctx, QWidget* parent = nullptr);
    ~TFrm_DataSearch() override;

    Query& mainData();
    // The editor's whole text, lines joined by CR LF.
    QString editorWholeText() const;
    // While a worksheet export runs: nothing may replace or close the result.
    void setExportRunning(bool running);

private:
    AppContext& m_ctx;
};

// The one query window, or none.
inline QPointer<TFrm_DataSearch> ActiveQueryWindow;
