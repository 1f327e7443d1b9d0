# qv_folder_library(<folder> [RECURSE] [OWN_PCH] [PLAIN] [DEPENDS <targets>...])
# Builds every .cpp directly in the folder (with RECURSE, in its subfolders
# too) into a static library named after the folder with '/' replaced by '_'.
# Headers are included from the repository root ("circuits/framework/...").
# A PLAIN library uses no JUCE and is built without the sanitizers: the
# worker programs that are built without them link it too.
function(qv_folder_library)
  cmake_parse_arguments(ARG "OWN_PCH;RECURSE;PLAIN" "" "DEPENDS" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name "${folder}")
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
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
  if(ARG_PLAIN)
    qv_without_sanitizers(${name})
    qv_warnings(${name})
    set_property(GLOBAL APPEND PROPERTY QV_LIBRARIES ${name})
    return()
  endif()
  # The libraries compile with the same flags, so they share one
  # precompiled header (about seventeen seconds of compile each, in every
  # build folder); a library with definitions of its own that the headers
  # might see (OWN_PCH) makes its own.
  get_property(pch_owner GLOBAL PROPERTY QV_LIBRARY_PCH_OWNER)
  if(QV_PCH AND pch_owner AND NOT ARG_OWN_PCH)
    target_precompile_headers(${name} REUSE_FROM ${pch_owner})
  else()
    qv_precompile_juce(${name})
    if(QV_PCH AND NOT pch_owner AND NOT ARG_OWN_PCH)
      set_property(GLOBAL PROPERTY QV_LIBRARY_PCH_OWNER ${name})
    endif()
  endif()
  qv_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY QV_LIBRARIES ${name})
endfunction()

# The JUCE module headers are most of what every one of our translation units
# parses (about eight seconds of each compile). Each library parses them once
# into a precompiled header; the tests share one (their flags are the same).
# juce_dsp stays out: its SIMDRegister overloads of jmin break explicit calls
# such as jmin<int64>.
set(QV_PCH_JUCE_HEADERS
  <juce_core/juce_core.h> <juce_events/juce_events.h> <juce_data_structures/juce_data_structures.h>
  <juce_graphics/juce_graphics.h> <juce_gui_basics/juce_gui_basics.h> <juce_gui_extra/juce_gui_extra.h>
  <juce_audio_basics/juce_audio_basics.h> <juce_audio_formats/juce_audio_formats.h>
  <juce_audio_processors/juce_audio_processors.h> <juce_audio_devices/juce_audio_devices.h>
  <juce_audio_utils/juce_audio_utils.h>)

function(qv_precompile_juce target)
  if(QV_PCH)
    target_precompile_headers(${target} PRIVATE ${QV_PCH_JUCE_HEADERS} ${ARGN})
  endif()
endfunction()

# Takes the sanitizers' options off a target that must run without their
# run-time (its system calls are more than a worker's filter allows).
function(qv_without_sanitizers target)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "sanitize")
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
endfunction()

function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Every program built here finds the helper programs beside itself: the
# simulator worker, the C-program worker and the plug-in scanner, linked into each folder that a
# program of the build lands in (qv::findProgramBesideUs looks there).
set(QV_HELPER_PROGRAMS qv-simworker qv-tccworker fxprobe)

function(qv_collect_executables dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    # The helpers themselves, and the generators that run during the build
    # (they never simulate or scan, and the libraries the worker links wait
    # for what they generate).
    if(type STREQUAL "EXECUTABLE" AND NOT t IN_LIST QV_HELPER_PROGRAMS
       AND NOT t MATCHES "^(qv-fontgen|qv-artgen|qv-sa|qv-irgen)$")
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

function(qv_output_folder target out)
  get_target_property(outdir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT outdir)
    get_target_property(outdir ${target} BINARY_DIR)
  endif()
  set(${out} ${outdir} PARENT_SCOPE)
endfunction()

# Places every helper of QV_HELPER_PROGRAMS that this build makes.
function(qv_place_simworker)
  set(helpers "")
  foreach(h IN LISTS QV_HELPER_PROGRAMS)
    if(TARGET ${h})
      list(APPEND helpers ${h})
    endif()
  endforeach()
  if(NOT helpers)
    return()
  endif()
  qv_collect_executables(${PROJECT_SOURCE_DIR} programs)
  set(dirs "")
  foreach(t IN LISTS programs)
    qv_output_folder(${t} outdir)
    list(APPEND dirs ${outdir})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(commands "")
  foreach(d IN LISTS dirs)
    foreach(h IN LISTS helpers)
      qv_output_folder(${h} hdir)
      # A helper's own folder keeps the real program.
      if(NOT d STREQUAL hdir)
        list(APPEND commands COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${h}> ${d}/${h})
      endif()
    endforeach()
  endforeach()
  add_custom_target(qv_simworker_links ALL ${commands} DEPENDS ${helpers} VERBATIM)
  add_dependencies(qv_simworker_links ${helpers})
  foreach(t IN LISTS programs)
    # A program that never starts a worker (the fuzzers) need not wait for
    # the workers, which would build every circuit library before it.
    get_target_property(no_helpers ${t} QV_NO_HELPER_PROGRAMS)
    if(NOT no_helpers)
      add_dependencies(${t} qv_simworker_links)
    endif()
  endforeach()
endfunction()

# qv_unity_sources(<out var> <name> <sources>...)
# Gathers the sources a few to a translation unit (most of a test file's
# compile is what it shares with its neighbours: GoogleTest's and the
# subsystems' inline code, emitted once per unit), into files named
# <name>_<n>.cpp that <out var> lists. CMake's own UNITY_BUILD does the same
# but includes each source by its absolute path, so the unit's text differs
# from clone to clone and the compiler cache misses every one of them on a
# fresh clone (CI's case): these include each source by its path below the
# repository root, which is on the include path.
function(qv_unity_sources out name)
  set(batch_size 8)
  set(units "")
  set(content "")
  set(count 0)
  set(index 0)
  set(sources ${ARGN})
  list(LENGTH sources total)
  set(seen 0)
  foreach(src IN LISTS sources)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR seen "${seen} + 1")
    if(count EQUAL batch_size OR seen EQUAL total)
      set(unit ${CMAKE_CURRENT_BINARY_DIR}/unity/${name}_${index}.cpp)
      # Rewritten only when its text changes, so a new configure run
      # recompiles nothing.
      file(CONFIGURE OUTPUT ${unit} CONTENT "${content}")
      list(APPEND units ${unit})
      set(content "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  set(${out} ${units} PARENT_SCOPE)
endfunction()
