# The warning set every build uses; QTOOL_WERROR (on in CI) makes them errors.
option(QTOOL_WERROR "Treat warnings as errors" OFF)
set(QTOOL_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor -Woverloaded-virtual)
if(QTOOL_WERROR)
  list(APPEND QTOOL_WARNINGS -Werror)
endif()
