# Building for the virtual board: kernel modules for its kernel (Debian's
# packaged kernel, whose headers fetch-kernel names), static programs for
# its guest, and the manifests that hand a boot its files.

execute_process(
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/fetch-kernel --kdir
  OUTPUT_VARIABLE _vboard_kdir
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _vboard_kdir_result)
if(NOT _vboard_kdir_result EQUAL 0 OR NOT EXISTS "${_vboard_kdir}/Makefile")
  message(FATAL_ERROR "virtual board: no kernel headers to build modules "
    "against ('${_vboard_kdir}'); run scripts/install-deps")
endif()
set(VBOARD_KDIR ${_vboard_kdir} CACHE INTERNAL "The virtual board kernel's headers")

# vboard_kernel_module(<target> SOURCE_DIR <dir> MODULES <name>...)
# Builds the Kbuild folder <dir> in a copy under this build folder (Kbuild
# writes its objects beside the sources, so the source tree stays clean),
# warnings as errors at W=1. <target>_DIR is set to the folder that then holds
# <name>.ko for each name.
function(vboard_kernel_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE_DIR" "MODULES")
  file(GLOB sources CONFIGURE_DEPENDS
    ${arg_SOURCE_DIR}/*.c ${arg_SOURCE_DIR}/*.h ${arg_SOURCE_DIR}/Kbuild)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(outputs)
  foreach(m IN LISTS arg_MODULES)
    list(APPEND outputs ${dir}/${m}.ko)
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${sources} ${dir}
    COMMAND make -s -C ${VBOARD_KDIR} M=${dir} W=1 KCFLAGS=-Werror modules
    DEPENDS ${sources}
    COMMENT "Building kernel module(s) ${arg_MODULES} for the virtual board"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${outputs})
  set(${target}_DIR ${dir} PARENT_SCOPE)
endfunction()

# vboard_guest_program(<target> <source>...): a static x86-64 program for the
# guest, which has no C runtime of its own.
function(vboard_guest_program target)
  add_executable(${target} ${ARGN})
  target_link_options(${target} PRIVATE -static)
endfunction()

# vboard_manifest(<file> <line>...): writes the boot manifest <file> (boot
# --manifest), one <line> a line: "GUESTPATH HOSTPATH" or a boot option.
# Generator expressions such as $<TARGET_FILE:...> may be used.
function(vboard_manifest file)
  string(REPLACE ";" "\n" lines "${ARGN}")
  file(GENERATE OUTPUT ${file}
    CONTENT "# Written by CMake; read by virtual-board/boot --manifest.\n${lines}\n")
endfunction()
