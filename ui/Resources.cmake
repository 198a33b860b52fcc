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
  # The twin has no resource compiler: its templates come from the same
  # script at build time.
  set(QV_RESOURCE_SOURCES)
endif()
