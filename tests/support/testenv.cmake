# The fixture of tests/support/isolation.cmake, run as a CTest case with cmake -P:
#   ACTION=make   ROOT is made afresh with, for each case named in the file NAMES, its home
#                 (with the XDG folders inside), its TMPDIR and its private XDG_RUNTIME_DIR;
#   ACTION=remove ROOT is removed with everything the cases left in it.
if(NOT ROOT MATCHES "/varn-tests-[0-9a-f]+$")
  message(FATAL_ERROR "testenv: ${ROOT} is not a folder of the test fixture")
endif()
file(REMOVE_RECURSE ${ROOT})
if(ACTION STREQUAL "remove")
  return()
endif()
file(STRINGS ${NAMES} names)
foreach(name IN LISTS names)
  set(dir ${ROOT}/${name})
  file(MAKE_DIRECTORY ${dir}/home/.config ${dir}/home/.local/share ${dir}/home/.local/state
    ${dir}/home/.cache ${dir}/tmp ${dir}/run)
  # Qt and the program's instances accept only a runtime folder that no one else can enter.
  file(CHMOD ${dir}/run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endforeach()
