#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress window shown while an export runs. "取 消" only hides it; the
// export goes on. "停止" stops the export.
class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    // Shown centred over centreOver the first time, when that is visible.
    explicit ProgressWindow(QWidget* centreOver = nullptr, QWidget* parent = nullptr);

    void hideWindow();
    // The rows written so far, of maximum when it is known (above 0).
    void showProgress(qint64 value, qint64 maximum);

    // Widgets, for tests.
    QProgressBar* progressBar() const { return m_progressBar; }
    QLabel* rowsLabel() const { return m_rowsLabel; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* stopButton() const { return m_stopButton; }

signals:
    // "停止": the export is to stop, writing nothing.
    void stopRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_rowsLabel = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPointer<QWidget> m_centreOver;
    bool m_placed = false;
};
