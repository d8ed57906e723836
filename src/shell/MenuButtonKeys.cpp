/*
 * Watches tool buttons and their menus through one event filter, remembering in a flag whether the
 * latest input was a key or a mouse press. When a menu is shown with the flag set, its first
 * usable item is highlighted and the flag is used up. Left and Right close the open menu and queue
 * the opening of its neighbour.
 */
#include "shell/MenuButtonKeys.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

MenuButtonKeys::MenuButtonKeys(const QList<QToolButton*>& buttons, QObject* parent) : QObject(parent)
{
    for (QToolButton* b : buttons) {
        m_buttons.append(b);
        b->installEventFilter(this);
        if (b->menu())
            b->menu()->installEventFilter(this);
    }
}

int MenuButtonKeys::indexOfMenu(const QObject* menu) const
{
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        if (m_buttons.at(i) && m_buttons.at(i)->menu() == menu)
            return int(i);
    // Buttons and foreign objects give -1; deleted buttons are skipped.
    return -1;
}

void MenuButtonKeys::openFromKeyboard(int index)
{
    // Once the menu being left has closed and its button is up again.
    QTimer::singleShot(0, this, [this, button = m_buttons.value(index)] {
        if (!button || !button->isVisible() || !button->isEnabled())
            return;
        // Set before showMenu, which does not return until the menu closes.
        m_fromKeyboard = true;
        button->showMenu();
    });
}

bool MenuButtonKeys::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Shortcut: // the button's mnemonic
    case QEvent::KeyPress:
        if (qobject_cast<QToolButton*>(watched)) {
            m_fromKeyboard = true;
            break;
        }
        if (const int index = indexOfMenu(watched); index >= 0 && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Left && key != Qt::Key_Right)
                break;
            const int count = int(m_buttons.size());
            static_cast<QMenu*>(watched)->close();
            // Adding count - 1 steps back without going negative: with two buttons, Left from 0
            // gives (0 + 1) % 2 = 1.
            openFromKeyboard((index + (key == Qt::Key_Right ? 1 : count - 1)) % count);
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        // Forgets an earlier key, such as a Tab on the button, so a click opens the menu without a
        // highlight.
        m_fromKeyboard = false;
        break;
    case QEvent::Show:
        if (indexOfMenu(watched) >= 0 && m_fromKeyboard) {
            m_fromKeyboard = false;
            auto* menu = static_cast<QMenu*>(watched);
            const QList<QAction*> actions = menu->actions();
            for (QAction* a : actions) {
                if (a->isVisible() && a->isEnabled() && !a->isSeparator()) {
                    menu->setActiveAction(a);
                    break;
                }
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
