#pragma once

#include "engine/ParameterValues.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QLineEdit;
class QPushButton;

// Asks for the values of a statement's parameters: one field per name, in
// the order given, each filled with the value given before (empty without
// one). 確定 accepts, 取消 (and Esc) rejects.
class ParameterDialog : public QDialog {
    Q_OBJECT
public:
    ParameterDialog(const QStringList& names, const ParameterValues& filled, QWidget* parent = nullptr);

    const QStringList& names() const { return m_names; }
    // Each name with what its field holds.
    ParameterValues values() const;

    int fieldCount() const { return int(m_fields.size()); }
    QLineEdit* field(int index) const { return m_fields.value(index); }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QStringList m_names;
    QList<QLineEdit*> m_fields;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
