# Turns every file of the netlist library folder into a byte array of a
# generated source, so the texts are constants of the program and reach the
# deck builder byte for byte as they stand in the files.
#   cmake -DLIBRARY_DIR=<folder> -DOUTPUT=<file.cpp> -P embed_library.cmake
file(GLOB entries RELATIVE ${LIBRARY_DIR} ${LIBRARY_DIR}/*)
list(SORT entries)

set(body "")
set(table "")
set(n 0)
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${LIBRARY_DIR}/${entry})
    continue()
  endif()
  file(READ ${LIBRARY_DIR}/${entry} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "static const char file${n}[] = { ${bytes} 0 };\n")
  string(APPEND table "    { \"${entry}\", file${n}, ${size} },\n")
  math(EXPR n "${n} + 1")
endforeach()

set(text "// Generated from the netlist library folder; do not edit.\n")
string(APPEND text "#include \"circuits/netlist/netlistlibrarydata.h\"\n\n")
string(APPEND text "namespace qv::netlistlibrarydata\n{\nnamespace\n{\n${body}}\n\n")
string(APPEND text "const file files[] = {\n${table}    { nullptr, nullptr, 0 }\n};\n\n")
string(APPEND text "const int fileCount = ${n};\n}\n")

file(WRITE ${OUTPUT} "${text}")
