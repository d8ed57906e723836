/*
 * Picks the settings file to run with and notes the paths tried on the way. An explicit path is
 * final, found or not; otherwise the file beside the program, the user's and the system's are
 * tried in that order, then the demo file.
 */
#include "startup/SettingsLocation.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString userConfigDir()
{
    // Unset and set but empty both read as empty here, so both fall back to ~/.config.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/qtool");
}

SettingsLocation at(const QString& file, bool found)
{
    SettingsLocation location;
    location.file = file;
    // The folder is made absolute against the current directory, while file keeps the path as
    // given.
    location.folder = QFileInfo(file).absolutePath();
    location.found = found;
    return location;
}

} // namespace

SettingsPlaces SettingsPlaces::standard(const QString& besideProgram)
{
    SettingsPlaces places;
    places.besideProgram = besideProgram;
    places.userFile = userConfigDir() + QStringLiteral("/qtool.ini");
    places.systemFile = QStringLiteral("/etc/qtool/qtool.ini");
    return places;
}

QString SettingsPlaces::installedDemo()
{
    return QStringLiteral(QTOOL_DATADIR "/qtool/demo/qtool.ini");
}

SettingsLocation SettingsLocation::find(const SettingsPlaces& places)
{
    // Whatever exists under the name is taken, a folder or an unreadable
    // file too: reading it then names the problem, instead of the program
    // quietly running on another file.
    const auto exists = [](const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); };

    if (!places.explicitFile.isEmpty()) {
        SettingsLocation location = at(places.explicitFile, exists(places.explicitFile));
        location.searched = {places.explicitFile};
        return location;
    }
    QStringList searched;
    for (const QString& candidate : {places.besideProgram, places.userFile, places.systemFile}) {
        if (candidate.isEmpty())
            continue;
        // Listed before the test, so a found file is the last in its own list.
        searched << candidate;
        if (exists(candidate)) {
            SettingsLocation location = at(candidate, true);
            location.searched = searched;
            return location;
        }
    }
    // The demo path is not put into searched; the demo flag tells this result apart.
    if (exists(places.demoFile)) {
        SettingsLocation location = at(places.demoFile, true);
        location.demo = true;
        location.searched = searched;
        return location;
    }
    // With nothing found, the result still names the place beside the program, with found false.
    SettingsLocation location = at(places.besideProgram, false);
    location.searched = searched;
    return location;
}
