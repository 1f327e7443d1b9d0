# Gathers what one archive of the shared data folder is packed from:
#   cmake -DSTAGE=<folder> -DSOURCES=<folder;folder...> [-DFONTS=<folder>] -P stage.cmake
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
