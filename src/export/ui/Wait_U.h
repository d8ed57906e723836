#pragma once

#include <QDialog>
#include <QPointer>

class QProgressBar;
class QPushButton;

// The progress window shown while an export runs. "取 消" only hides it; the
// export goes on.
class TFrm_Wait : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_Wait(QWidget* parent = nullptr);

    QProgressBar* PB1 = nullptr;
    QPushButton* BitBtn1 = nullptr;

    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_placed = false;
};

// The one progress window, or none.
inline QPointer<TFrm_Wait> ActiveProgressWindow;
