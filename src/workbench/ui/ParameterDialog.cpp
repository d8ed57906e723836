/*
 * Builds a form with one line edit per parameter name and reads the fields back as values. The
 * constructor fills m_fields in the order of m_names, and values() pairs the two lists by index.
 * The dialog itself stores nothing on acceptance, so the caller reads values() while the dialog
 * still exists.
 */
#include "workbench/ui/ParameterDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ParameterDialog::ParameterDialog(const QStringList& names, const ParameterValues& filled, QWidget* parent)
    : QDialog(parent)
    , m_names(names)
{
    setObjectName(QStringLiteral("ParameterDialog"));
    setWindowTitle(QStringLiteral("參數"));
    // A dialog as the program's boxes are: a title and a close button only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* outer = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("請輸入語句中參數的值："), this);
    outer->addWidget(caption);
    auto* form = new QFormLayout;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        // A name without an earlier value starts with an empty field.
        auto* field = new QLineEdit(filled.value(name).value_or(QString()), this);
        field->setObjectName(QStringLiteral("parameterField%1").arg(i));
        field->setAccessibleName(name);
        field->setMinimumWidth(240);
        auto* label = new QLabel(QLatin1Char(':') + name, this);
        label->setBuddy(field);
        // Plain text, so that a name which looks like markup is shown as it is written.
        label->setTextFormat(Qt::PlainText);
        form->addRow(label, field);
        // One field for each name, in the same order: values() indexes both lists with one
        // counter.
        m_fields << field;
    }
    outer->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("確定"), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    m_ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
    // Typing replaces the value given before.
    if (!m_fields.isEmpty()) {
        m_fields.first()->setFocus(Qt::OtherFocusReason);
        // Focus given from code does not select a line edit's text, so it is selected here.
        m_fields.first()->selectAll();
    }
}

ParameterValues ParameterDialog::values() const
{
    ParameterValues values;
    // An emptied field still sets its name, to an empty string; no name is left out.
    for (qsizetype i = 0; i < m_names.size(); ++i)
        values.set(m_names.at(i), m_fields.at(i)->text());
    return values;
}
