#include "export/ui/Wait_U.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

TFrm_Wait::TFrm_Wait(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Frm_Wait"));
    setWindowTitle(QStringLiteral("系統處理中"));
    setFixedSize(283, 77);

    PB1 = new QProgressBar(this);
    PB1->setObjectName(QStringLiteral("PB1"));
    PB1->setGeometry(0, 21, 273, 17);
    PB1->setRange(0, 100);
    PB1->setValue(0);
    PB1->setTextVisible(false);

    BitBtn1 = new QPushButton(QStringLiteral("取 消"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(102, 48, 57, 25);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Wait::BitBtn1Click);
}

void TFrm_Wait::BitBtn1Click()
{
    hide();
}

void TFrm_Wait::showEvent(QShowEvent* event)
{
    // Centred over the main window the first time, then left where it is.
    if (!m_placed) {
        m_placed = true;
        // The program's frame, found by name so that this window needs no
        // link to the shell; without one, the parent or active window.
        QWidget* over = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("Main_Frm") && w->isVisible())
                over = w;
        if (!over)
            over = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
        const QRect area = over && over != this ? over->frameGeometry()
                                                : (screen() ? screen()->availableGeometry() : QRect());
        if (area.isValid())
            move(area.center() - rect().center());
    }
    QDialog::showEvent(event);
}
