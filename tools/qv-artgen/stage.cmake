# Gathers what one archive of the shared data folder is packed from:
#   cmake -DSTAGE=<folder> -DSOURCES=<folder;folder...> [-DFONTS=<folder>] [-DLIST=<file> [-DLIST_PREFIX=<text>]] -P stage.cmake
# empties STAGE, copies the contents of every existing SOURCES folder into it
# (later ones over earlier ones) and, with FONTS, the typeface files
# FONTS/*.ctf.
if(NOT STAGE)
  message(FATAL_ERROR "stage.cmake: STAGE is not set")
endif()
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
foreach(source IN LISTS SOURCES)
  if(IS_DIRECTORY "${source}")
    file(COPY "${source}/" DESTINATION "${STAGE}")
  endif()
endforeach()
if(FONTS)
  file(GLOB fonts "${FONTS}/*.ctf")
  if(NOT fonts)
    message(FATAL_ERROR "stage.cmake: no typefaces in ${FONTS}")
  endif()
  file(COPY ${fonts} DESTINATION "${STAGE}")
endif()
# With LIST, the files now in STAGE (relative to it, each after LIST_PREFIX)
# are written to that file, one a line: what an install of a folder staged
# straight into the shared data folder copies.
if(LIST)
  file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
  list(SORT staged)
  set(text "")
  foreach(rel IN LISTS staged)
    string(APPEND text "${LIST_PREFIX}${rel}\n")
  endforeach()
  file(WRITE "${LIST}" "${text}")
endif()
