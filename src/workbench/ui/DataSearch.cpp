#include "workbench/ui/DataSearch.h"

#include "common/AppContext.h"

TFrm_DataSearch::TFrm_DataSearch(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {}
TFrm_DataSearch::~TFrm_DataSearch() = default;
Query& TFrm_DataSearch::mainData() { throw 0; }
QString TFrm_DataSearch::editorWholeText() const { return {}; }
void TFrm_DataSearch::setExportRunning(bool) {}
