#pragma once

#include <QDialog>

struct AppContext;

// The export window (stub; being built).
class TFrm_ExportForm : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_ExportForm(AppContext& ctx, QWidget* parent = nullptr);

private:
    AppContext& m_ctx;
};
