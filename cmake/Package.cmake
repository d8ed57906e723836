# Installation and the Debian package (CPack). scripts/package.sh builds it.
include(GNUInstallDirs)

# The AppStream id names the desktop entry too; the homepage is where the
# screenshots are published. Both in one place, to be set when the project
# has a public address.
set(QTOOL_HOMEPAGE "https://qtool.example.org" CACHE STRING "Project homepage, for the package and AppStream")
set(QTOOL_APP_ID "org.example.qtool" CACHE STRING "AppStream component id and desktop entry name")
set(QTOOL_MAINTAINER "qtool developers <qtool@example.org>" CACHE STRING "Package maintainer")
# The release these files describe: AppStream wants a date, the changelog
# a full one.
set(QTOOL_RELEASE_DATE "2026-12-15")
set(QTOOL_CHANGELOG_DATE "Tue, 15 Dec 2026 12:00:00 +0000")

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_gen ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_gen})

install(TARGETS qtool qtool-export RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The demo, which the window opens when it finds no settings file.
if(QTOOL_DEMO_FILES)
  install(FILES ${QTOOL_DEMO_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/qtool/demo)
endif()

install(FILES ${_pkg}/qtool.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        RENAME ${QTOOL_APP_ID}.desktop)
install(FILES ${_pkg}/icons/qtool.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${_pkg}/icons/${size}x${size}/qtool.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
configure_file(${_pkg}/qtool.metainfo.xml.in ${_gen}/${QTOOL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_gen}/${QTOOL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_gen}/qtool-export.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME qtool-export)

# Debian's documentation: the copyright file and a compressed changelog
# (reproducible: gzip -n keeps no name or time).
configure_file(${_pkg}/changelog.Debian ${_gen}/changelog @ONLY)
add_custom_command(
  OUTPUT ${_gen}/changelog.gz
  COMMAND gzip -9nf -k ${_gen}/changelog
  DEPENDS ${_gen}/changelog
  VERBATIM)
install(FILES ${_pkg}/copyright ${_gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages from the programs' --help and --version. Off by default:
# they run the programs at build time, which a sanitizer build would turn
# into leak reports; scripts/package.sh turns them on.
option(QTOOL_MANPAGES "Make the manual pages with help2man" OFF)
set(_man_outputs ${_gen}/changelog.gz)
if(QTOOL_MANPAGES)
  find_program(HELP2MAN help2man REQUIRED)
  foreach(prog qtool qtool-export)
    if(prog STREQUAL "qtool")
      set(_about "query a database and export the rows, in a window")
    else()
      set(_about "export the rows of one query without a window")
    endif()
    add_custom_command(
      OUTPUT ${_gen}/${prog}.1.gz
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${_about}
              --output=${_gen}/${prog}.1 $<TARGET_FILE:${prog}>
      COMMAND gzip -9nf ${_gen}/${prog}.1
      DEPENDS ${prog}
      COMMENT "Manual page ${prog}(1)"
      VERBATIM)
    list(APPEND _man_outputs ${_gen}/${prog}.1.gz)
    install(FILES ${_gen}/${prog}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
endif()
add_custom_target(qtool_package_files ALL DEPENDS ${_man_outputs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qtool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QTOOL_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Traditional-Chinese database query and export workbench")
set(CPACK_PACKAGE_DESCRIPTION
    "qtool is a small desktop workbench for looking into a database (SQL Server
through FreeTDS, PostgreSQL, SQLite) and taking data out of it: type a query,
see its rows in a grid, browse the tables with their descriptions and export
a result to an early-Excel worksheet (.XLS) or a colon-separated text file
(.TXT), in code page 950. qtool-export does the same without a window.
.
The package includes a demo attendance database, opened until a settings
file in ~/.config/qtool or /etc/qtool points the program at a real one.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QTOOL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries come from dpkg-shlibdeps. By hand only what no link shows:
# Qt's platform plugins (loaded at run time) and a font with Traditional
# Chinese glyphs; the ODBC drivers and Qt's own Chinese texts are
# recommended, since the native SQLite and PostgreSQL engines work without
# them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-noto-cjk | fonts-arphic-uming")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tdsodbc, odbc-postgresql, libsqliteodbc, qt6-translations-l10n")
include(CPack)
