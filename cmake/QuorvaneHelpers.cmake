# qv_folder_library(<folder> [DEPENDS <targets>...])
# Builds every .cpp directly in the folder into a static library named after
# the folder with '/' replaced by '_'. Headers are included from the repository
# root ("circuits/framework/...").
function(qv_folder_library)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    # A folder whose code has not arrived yet still takes part in the link graph.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    set_property(GLOBAL APPEND PROPERTY QV_LIBRARIES ${name})
    return()
  endif()
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  # The framework and the engine call each other (the engine fills the
  # registry with every family, the framework's expressions use the engine's
  # breakpoint table), so the linker must see that group more than twice.
  set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
  qv_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY QV_LIBRARIES ${name})
endfunction()

function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
