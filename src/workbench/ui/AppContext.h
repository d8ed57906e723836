#pragma once

#include "common/ErrorReporter.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

class Database;
class Session;
class UiServices;

// The services a window is given instead of reaching for globals, so that
// tests can run windows offscreen with fakes.
struct AppContext {
    UiServices* ui = nullptr;
    Session* session = nullptr;
    Database* db = nullptr; // the start-up connection
    QString programPath;    // full path of the running program
    QString settingsFolder; // folder of the settings file read; empty: the program's
    QString historyPath;    // the query history's file; empty keeps none
    // The values last given to parameters (ParameterMemory); empty keeps
    // them for the window's life only.
    QString parametersPath;

    ErrorReporter errors() const { return ErrorReporter(*ui); }
    // With a trailing "/".
    QString programDir() const { return QFileInfo(programPath).absolutePath() + QLatin1Char('/'); }
    // objects.ini lies beside the settings file that was read. With a trailing "/".
    QString settingsDir() const
    {
        return settingsFolder.isEmpty() ? programDir() : QDir(settingsFolder).absolutePath() + QLatin1Char('/');
    }
};
