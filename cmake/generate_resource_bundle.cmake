# Build-time step of talvane_resource_bundle: lists the files of SOURCE_DIR in
# a GResource description and compiles it into C source and header.
# Inputs: SOURCE_DIR, PREFIX, C_NAME, OUT_DIR, NAME, COMPILER.
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "resource folder ${SOURCE_DIR} does not exist")
endif()
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" LIST_DIRECTORIES false "${SOURCE_DIR}/*")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "resource folder ${SOURCE_DIR} is empty")
endif()

set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"${PREFIX}\">\n")
foreach(file IN LISTS files)
  string(REPLACE "&" "&amp;" escaped "${file}")
  string(REPLACE "<" "&lt;" escaped "${escaped}")
  string(REPLACE ">" "&gt;" escaped "${escaped}")
  string(APPEND xml "    <file>${escaped}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(MAKE_DIRECTORY "${OUT_DIR}")
file(WRITE "${OUT_DIR}/${NAME}.gresource.xml" "${xml}")

foreach(kind source header)
  if(kind STREQUAL "source")
    set(target "${OUT_DIR}/${NAME}.c")
    set(extra "--dependency-file=${OUT_DIR}/${NAME}.d")
  else()
    set(target "${OUT_DIR}/${NAME}.h")
    set(extra "")
  endif()
  execute_process(
    COMMAND "${COMPILER}" --sourcedir=${SOURCE_DIR} --target=${target} --generate-${kind}
      --c-name=${C_NAME} --manual-register ${extra} "${OUT_DIR}/${NAME}.gresource.xml"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "glib-compile-resources failed (${result}) for ${SOURCE_DIR}")
  endif()
endforeach()
