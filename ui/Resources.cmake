# The program's resources, compiled from ui/quorvane.rc.
#
# Sets QV_RESOURCE_SOURCES, which the program and the unit tests add to their
# sources so that both carry the same templates, string, icon and version.
if(WIN32)
  # Compiled by windres through CMake's RC language. The script includes
  # resource.h and names the icon and the manifest by bare file name, so the
  # folder that holds them is searched for both.
  # A flag rather than a source property: the tests in their own folder
  # compile the same script and need the same search path.
  set(QV_RESOURCE_SOURCES ${CMAKE_SOURCE_DIR}/ui/quorvane.rc)
  string(APPEND CMAKE_RC_FLAGS " -I${CMAKE_SOURCE_DIR}/ui")
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/ui/quorvane.rc APPEND PROPERTY
    OBJECT_DEPENDS
      ${CMAKE_SOURCE_DIR}/ui/resource.h
      ${CMAKE_SOURCE_DIR}/ui/quorvane.ico
      ${CMAKE_SOURCE_DIR}/ui/quorvane.manifest)
else()
  # The twin has no resource compiler: its templates, strings and icon ids
  # come from the same script at build time, as a generated table
  # (platform/posix/ResourceTable.h). An object library, so that the test
  # folder's targets get the generating rule as well.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(QV_RESOURCE_TABLE ${CMAKE_BINARY_DIR}/generated/ResourceTable.cpp)
  add_custom_command(
    OUTPUT ${QV_RESOURCE_TABLE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/rc_table.py
            ${CMAKE_SOURCE_DIR}/ui/quorvane.rc ${QV_RESOURCE_TABLE}
    MAIN_DEPENDENCY ${CMAKE_SOURCE_DIR}/ui/quorvane.rc
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/rc_table.py ${CMAKE_SOURCE_DIR}/ui/resource.h
    COMMENT "Resource table for the twin from quorvane.rc"
    VERBATIM)
  add_library(qv_resources OBJECT ${QV_RESOURCE_TABLE})
  target_link_libraries(qv_resources PRIVATE qv_platform)
  set(QV_RESOURCE_SOURCES $<TARGET_OBJECTS:qv_resources>)
endif()
