/*
 * Passes the parent to QDialog and stores the context given.
 */
#include "export/ui/ExportForm.h"

TFrm_ExportForm::TFrm_ExportForm(AppContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {}
