# The Linux program: the window-system layer over Qt 6 (the only code that includes Qt), the
# editor's window modules with the program's resources on top of it, and the program.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
file(GLOB VARN_QT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/qt/*.cpp)
# The timing log installs itself when the application starts and nothing refers to it, so it is
# linked into the program directly rather than left in the library.
list(REMOVE_ITEM VARN_QT_SOURCES ${CMAKE_SOURCE_DIR}/platform/qt/qttiming.cpp)
add_library(varn_qt STATIC ${VARN_QT_SOURCES})
target_link_libraries(varn_qt PUBLIC varn_core Qt6::Widgets)
# Under X the clipboard serves large texts to other programs in pieces through xcb (the library
# Qt's own X support runs on); without its headers Qt serves them whole.
find_library(VARN_XCB_LIBRARY xcb)
find_path(VARN_XCB_INCLUDE xcb/xcb.h)
if(VARN_XCB_LIBRARY AND VARN_XCB_INCLUDE)
  target_link_libraries(varn_qt PRIVATE ${VARN_XCB_LIBRARY})
  target_compile_definitions(varn_qt PRIVATE VARN_HAVE_XCB=1)
endif()
file(GLOB VARN_RESOURCE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.cpp)
add_library(varn_window STATIC ${VARN_UI_SOURCES} ${VARN_RESOURCE_SOURCES})
target_link_libraries(varn_window PUBLIC varn_core varn_qt)

# The program.
if(EXISTS ${CMAKE_SOURCE_DIR}/app/main.cpp)
  add_executable(varn app/main.cpp platform/qt/qttiming.cpp)
  target_link_libraries(varn PRIVATE varn_window)
  if(VARN_BUILD STREQUAL "release")
    set_target_properties(varn PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  # The program reads its defaults from varn.cfg beside itself, so the built program (what
  # ./run.sh starts and the end-to-end tests drive) finds the same defaults an installed one
  # finds in share/varn/.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/varn.cfg
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/varn.cfg ${CMAKE_BINARY_DIR}/varn.cfg
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/varn.cfg)
  add_custom_target(varn_defaults ALL DEPENDS ${CMAKE_BINARY_DIR}/varn.cfg)
  add_dependencies(varn varn_defaults)
endif()

