# The demo database, settings file and table descriptions, generated beside
# the qtool executable so that a fresh build runs as it is.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(QTOOL_DEMO_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
else()
  set(QTOOL_DEMO_DIR ${CMAKE_BINARY_DIR})
endif()

set(QTOOL_DEMO_FILES
  ${QTOOL_DEMO_DIR}/demo.db
  ${QTOOL_DEMO_DIR}/objects.ini
  ${QTOOL_DEMO_DIR}/qtool.ini)

add_custom_command(
  OUTPUT ${QTOOL_DEMO_FILES}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/demo/make_demo.py --out ${QTOOL_DEMO_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/demo/make_demo.py
  COMMENT "Generating the demo database, qtool.ini and objects.ini"
  VERBATIM)
add_custom_target(qtool_demo DEPENDS ${QTOOL_DEMO_FILES})
add_dependencies(qtool qtool_demo)
