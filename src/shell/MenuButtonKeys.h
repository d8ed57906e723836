#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QMenu;
class QToolButton;

// Gives a row of tool buttons with pop-up menus a menu bar's keyboard: a
// menu opened from the keyboard (its mnemonic, Space) comes up with its first
// item highlighted, so that Enter runs it, and Left/Right move to the menu of
// the button before or after, round the row.
class MenuButtonKeys : public QObject {
    Q_OBJECT
public:
    // The buttons in their order; each must already have its menu.
    MenuButtonKeys(const QList<QToolButton*>& buttons, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int indexOfMenu(const QObject* menu) const;
    void openFromKeyboard(int index);

    QList<QPointer<QToolButton>> m_buttons;
    bool m_fromKeyboard = false;
};
