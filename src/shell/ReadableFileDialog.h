#pragma once

class QDateTime;
class QFileDialog;
class QString;

// Qt's own file dialog made readable: times as 2024/03/05 08:52 (the
// locale's short format may hold a day-period letter Qt prints as it is),
// the size, type and date columns wide enough for their texts, and a size
// that shows them.
namespace ReadableFileDialog {

void prepare(QFileDialog& dialog);

// The text the date column shows for a time.
QString timeText(const QDateTime& time);

} // namespace ReadableFileDialog
