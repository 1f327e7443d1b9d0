# Installs the shared data folder's content, run by cmake --install (see
# qv_install_shared_data in CMakeLists.txt): every file named in the lists
# qv_shared_lists, each relative to qv_shared_from, to the same place below
# qv_shared_to, then the mark that keeps an installation's content from being
# written (presets/userdatafolder.h). Everything goes through file(INSTALL),
# so the install manifest names it and a removal by the manifest takes it.
foreach(list_file IN LISTS qv_shared_lists)
  if(NOT EXISTS "${list_file}")
    message(FATAL_ERROR "The shared data folder's content list ${list_file} is missing: build the qv_shared_data target first")
  endif()
  file(STRINGS "${list_file}" names ENCODING UTF-8)
  foreach(rel IN LISTS names)
    if(rel STREQUAL "")
      continue()
    endif()
    get_filename_component(folder "${rel}" DIRECTORY)
    file(INSTALL DESTINATION "${qv_shared_to}/${folder}" TYPE FILE FILES "${qv_shared_from}/${rel}")
  endforeach()
endforeach()

set(qv_mark "$ENV{DESTDIR}${qv_shared_to}/.quorvane-installation")
file(WRITE "${qv_mark}" "")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${qv_shared_to}/.quorvane-installation")
