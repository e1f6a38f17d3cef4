# The Windows program: the window-system layer over Win32 (platform/win32/, no Qt), the
# editor's window modules with the program's resources on top of it, and varn.exe, a GUI
# program with a wide-character entry, linked statically so that it needs no DLL of its own.
file(GLOB VARN_WIN32_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/win32/*.cpp)
if(VARN_WIN32_SOURCES)
  add_library(varn_win32 STATIC ${VARN_WIN32_SOURCES} ${CMAKE_SOURCE_DIR}/platform/resources.cpp)
  target_link_libraries(varn_win32 PUBLIC varn_core gdi32 comdlg32 shell32 ole32 uuid)
  file(GLOB VARN_RESOURCE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.cpp)
  add_library(varn_window STATIC ${VARN_UI_SOURCES} ${VARN_RESOURCE_SOURCES})
  target_link_libraries(varn_window PUBLIC varn_core varn_win32)

  # The shared entry is built as VarnMain; app/main_win32.cpp's wmain gives it UTF-8 arguments.
  add_executable(varn WIN32 app/main.cpp app/main_win32.cpp resources/varn.rc)
  set_source_files_properties(app/main.cpp PROPERTIES COMPILE_DEFINITIONS main=VarnMain)
  target_link_libraries(varn PRIVATE varn_window)
  target_link_options(varn PRIVATE -municode -mwindows)
  # The icon Explorer shows for varn.exe, written from the program's own window icon by a tool
  # built for this machine (found outside the target's root: programs are looked up there).
  find_program(VARN_HOST_CXX NAMES g++ c++ clang++)
  if(VARN_HOST_CXX)
    set(VARN_ICON ${CMAKE_BINARY_DIR}/varn.ico)
    add_custom_command(OUTPUT ${VARN_ICON}
      COMMAND ${VARN_HOST_CXX} -std=c++20 -O1 -I${CMAKE_SOURCE_DIR}
        -o ${CMAKE_BINARY_DIR}/icowriter ${CMAKE_SOURCE_DIR}/tools/icowriter.cpp
        ${CMAKE_SOURCE_DIR}/resources/images.cpp
      COMMAND ${CMAKE_BINARY_DIR}/icowriter ${VARN_ICON}
      DEPENDS ${CMAKE_SOURCE_DIR}/tools/icowriter.cpp ${CMAKE_SOURCE_DIR}/resources/images.cpp
        ${CMAKE_SOURCE_DIR}/resources/images.h
      COMMENT "Writing varn.ico"
      VERBATIM)
    set_source_files_properties(resources/varn.rc PROPERTIES OBJECT_DEPENDS ${VARN_ICON})
    target_include_directories(varn PRIVATE ${CMAKE_BINARY_DIR})
  else()
    set_source_files_properties(resources/varn.rc PROPERTIES COMPILE_DEFINITIONS VARN_NO_ICON)
  endif()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/varn.cfg
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/varn.cfg ${CMAKE_BINARY_DIR}/varn.cfg
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/varn.cfg)
  add_custom_target(varn_defaults ALL DEPENDS ${CMAKE_BINARY_DIR}/varn.cfg)
  add_dependencies(varn varn_defaults)
endif()

# The zip a Windows user unpacks anywhere: the program, its default settings, the terms of use
# and a short read-me, in one folder (cpack -G ZIP in the build folder).
if(TARGET varn)
  install(TARGETS varn RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/varn.cfg ${CMAKE_SOURCE_DIR}/resources/windows/README.txt
    DESTINATION .)
  if(EXISTS ${CMAKE_SOURCE_DIR}/LICENSE)
    install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION .)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME varn)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "The Varn authors")
  set(CPACK_PACKAGE_FILE_NAME varn-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
endif()
