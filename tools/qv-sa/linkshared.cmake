# Links the packed shared folder of another build folder, and the generated
# folders it was packed from, into this one:
#   cmake -DFROM=<build folder> -DTO=<build folder> -P linkshared.cmake
# makes TO/shared, TO/artgen and TO/irgen symbolic links to those of FROM
# (each that FROM has); folders packed in TO by an earlier configuration are
# replaced.
if(NOT FROM OR NOT TO)
  message(FATAL_ERROR "linkshared.cmake: FROM and TO must be set")
endif()
if(NOT IS_DIRECTORY "${FROM}/shared")
  message(FATAL_ERROR "linkshared.cmake: no shared folder in ${FROM} (build qv_shared_data there first)")
endif()
foreach(name IN ITEMS shared artgen irgen)
  set(source "${FROM}/${name}")
  set(link "${TO}/${name}")
  if(NOT IS_DIRECTORY "${source}")
    continue()
  endif()
  if(IS_SYMLINK "${link}")
    file(READ_SYMLINK "${link}" current)
    if(current STREQUAL source)
      continue()
    endif()
    file(REMOVE "${link}")
  elseif(EXISTS "${link}")
    file(REMOVE_RECURSE "${link}")
  endif()
  file(CREATE_LINK "${source}" "${link}" SYMBOLIC)
endforeach()
