#include "export/ui/ExportForm_U.h"

TFrm_ExportForm::TFrm_ExportForm(AppContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {}
