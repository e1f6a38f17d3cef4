# Keeps every CTest case away from the files of the person who runs it: HOME, the XDG folders
# and TMPDIR of each case point into a folder of its own, <root>/<case>/, which one fixture
# makes (empty) before the first case and removes, with all that the cases left in it, after
# the last. Each folder with tests calls varn_isolate_tests() at its end.
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(VARN_TEST_TMP "$ENV{TMPDIR}")
else()
  set(VARN_TEST_TMP /tmp)
endif()
# Short, so that the Unix sockets the program makes under a case's XDG_RUNTIME_DIR stay within
# their path limit; one per build folder, so that two builds can test at once.
string(SHA1 VARN_TEST_ROOT_HASH "${CMAKE_BINARY_DIR}")
string(SUBSTRING ${VARN_TEST_ROOT_HASH} 0 8 VARN_TEST_ROOT_HASH)
set(VARN_TEST_ROOT ${VARN_TEST_TMP}/varn-tests-${VARN_TEST_ROOT_HASH})
# The names of the cases, read by the fixture that makes their folders.
set(VARN_TEST_NAMES_FILE ${CMAKE_BINARY_DIR}/test_names.txt)
file(WRITE ${VARN_TEST_NAMES_FILE} "")
set(VARN_TESTENV_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/testenv.cmake)
# For varn_isolate_tests() in the other folders.
set_property(GLOBAL PROPERTY VARN_TEST_ROOT ${VARN_TEST_ROOT})
set_property(GLOBAL PROPERTY VARN_TEST_NAMES_FILE ${VARN_TEST_NAMES_FILE})

add_test(NAME testenv_make COMMAND ${CMAKE_COMMAND} -DACTION=make -DROOT=${VARN_TEST_ROOT}
  -DNAMES=${VARN_TEST_NAMES_FILE} -P ${VARN_TESTENV_SCRIPT})
add_test(NAME testenv_remove COMMAND ${CMAKE_COMMAND} -DACTION=remove -DROOT=${VARN_TEST_ROOT}
  -P ${VARN_TESTENV_SCRIPT})
set_tests_properties(testenv_make PROPERTIES FIXTURES_SETUP varn_testenv)
set_tests_properties(testenv_remove PROPERTIES FIXTURES_CLEANUP varn_testenv)

function(varn_isolate_tests)
  get_property(root GLOBAL PROPERTY VARN_TEST_ROOT)
  get_property(names_file GLOBAL PROPERTY VARN_TEST_NAMES_FILE)
  if(NOT root OR NOT names_file)
    message(FATAL_ERROR "varn_isolate_tests: tests/support/isolation.cmake is not included")
  endif()
  get_property(names DIRECTORY PROPERTY TESTS)
  foreach(name IN LISTS names)
    if(name MATCHES "^testenv_")
      continue()
    endif()
    set(dir ${root}/${name})
    file(APPEND ${names_file} "${name}\n")
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED varn_testenv)
    # USERPROFILE would stand above HOME for the program's own home folder.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION
      HOME=set:${dir}/home USERPROFILE=unset: TMPDIR=set:${dir}/tmp
      XDG_CONFIG_HOME=set:${dir}/home/.config XDG_DATA_HOME=set:${dir}/home/.local/share
      XDG_STATE_HOME=set:${dir}/home/.local/state XDG_CACHE_HOME=set:${dir}/home/.cache
      XDG_RUNTIME_DIR=set:${dir}/run)
  endforeach()
endfunction()
