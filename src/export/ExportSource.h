#pragma once

#include <QObject>
#include <QString>

class Query;

// What an export dialog exports from: the result on show, the statement text
// behind it, and a lock on whatever shows the result. The dialog holds it
// by QPointer: when this object is destroyed (its query window has gone),
// the dialog refuses further exports.
class ExportSource : public QObject {
public:
    using QObject::QObject;

    virtual Query& result() = 0;
    // The editor's whole text, lines joined by CR LF.
    virtual QString wholeText() const = 0;
    // While locked, nothing may replace or close the result.
    virtual void setLocked(bool locked) = 0;
    // A command of the source is waiting for the database; no export then.
    virtual bool busy() const { return false; }
};
