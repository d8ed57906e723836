#pragma once

#include <QString>
#include <QStringList>

// Where the programs find their settings file. The file beside the program
// comes first, so that the build folder and existing installations work as
// they did; an installed program, whose folder is /usr/bin, then finds the
// operator's own file and the machine's.
struct SettingsPlaces {
    QString explicitFile;  // --settings FILE; used as given when set
    QString besideProgram; // qtool.ini beside the program
    QString userFile;      // $XDG_CONFIG_HOME/qtool/qtool.ini
    QString systemFile;    // /etc/qtool/qtool.ini
    QString demoFile;      // the packaged demo, for the window only; empty: none

    // The standard places for a program at programPath whose own settings
    // file is besideProgram; no demo.
    static SettingsPlaces standard(const QString& besideProgram);
    // The packaged demo's settings file, as installed.
    static QString installedDemo();
};

struct SettingsLocation {
    QString file;   // the settings file to read
    QString folder; // its folder: objects.ini and a relative SQLite file are there
    bool found = false;
    bool demo = false;    // no settings anywhere: the packaged demo
    QStringList searched; // every place looked at, in order

    // The first of the places that exists. When none does, file is the one
    // beside the program (read as missing: the defaults) and found is false,
    // unless the demo exists.
    static SettingsLocation find(const SettingsPlaces& places);
};
