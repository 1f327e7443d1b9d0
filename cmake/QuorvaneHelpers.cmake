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

# Every program built here finds the simulator worker beside itself: a link
# to qv-simworker in each folder that a program of the build lands in.
function(qv_collect_executables dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    # The generators that run during the build never simulate, and the
    # libraries the worker links wait for what they generate.
    if(type STREQUAL "EXECUTABLE" AND NOT t MATCHES "^(qv-simworker|qv-fontgen|qv-artgen|qv-sa|qv-irgen)$")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s IN LISTS subdirs)
    qv_collect_executables(${s} sub)
    list(APPEND found ${sub})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(qv_place_simworker)
  qv_collect_executables(${PROJECT_SOURCE_DIR} programs)
  set(dirs "")
  foreach(t IN LISTS programs)
    get_target_property(outdir ${t} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT outdir)
      get_target_property(outdir ${t} BINARY_DIR)
    endif()
    list(APPEND dirs ${outdir})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(commands "")
  foreach(d IN LISTS dirs)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:qv-simworker> ${d}/qv-simworker)
  endforeach()
  add_custom_target(qv_simworker_links ALL ${commands} DEPENDS qv-simworker VERBATIM)
  foreach(t IN LISTS programs)
    add_dependencies(${t} qv_simworker_links)
  endforeach()
endfunction()
