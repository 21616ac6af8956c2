# talvane_resource_bundle(<target> SOURCE_DIR <dir> PREFIX <path> C_NAME <name>
#                         [DEPENDS <files or targets>...])
#
# A static library holding every file under SOURCE_DIR as a GResource bundle
# below the resource path PREFIX. The listing is made at build time (the
# folder may be produced by an earlier build step named in DEPENDS); the files
# read are tracked through glib-compile-resources' dependency file. The
# bundle is registered by hand: <C_NAME>_register_resource() from the
# generated header "<target>.h".
find_program(TALVANE_GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
pkg_check_modules(TALVANE_GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
set(TALVANE_RESOURCE_BUNDLE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/generate_resource_bundle.cmake
  CACHE INTERNAL "build-time step of talvane_resource_bundle")

function(talvane_resource_bundle target)
  cmake_parse_arguments(B "" "SOURCE_DIR;PREFIX;C_NAME" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  add_custom_command(
    OUTPUT ${out}/${target}.c ${out}/${target}.h
    COMMAND ${CMAKE_COMMAND}
      -DSOURCE_DIR=${B_SOURCE_DIR} -DPREFIX=${B_PREFIX} -DC_NAME=${B_C_NAME}
      -DOUT_DIR=${out} -DNAME=${target}
      -DCOMPILER=${TALVANE_GLIB_COMPILE_RESOURCES}
      -P ${TALVANE_RESOURCE_BUNDLE_SCRIPT}
    DEPENDS ${B_DEPENDS} ${TALVANE_RESOURCE_BUNDLE_SCRIPT}
    DEPFILE ${out}/${target}.d
    COMMENT "Compiling resource bundle ${target} from ${B_SOURCE_DIR}"
    VERBATIM)
  add_library(${target} STATIC ${out}/${target}.c)
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC PkgConfig::TALVANE_GIO)
endfunction()
