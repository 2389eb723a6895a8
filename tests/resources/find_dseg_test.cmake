# kx_find_dseg against a fake fc-list and font folders of its own, then against this system.
include(${KX_SOURCE_DIR}/resources/KxFindDseg.cmake)
set(work ${KX_WORK_DIR})
file(REMOVE_RECURSE ${work})
set(faces DSEG7Classic-Bold.ttf DSEG7Classic-Regular.ttf)
foreach(dir opt/fonts/dseg home/fonts)
  foreach(face IN LISTS faces)
    file(WRITE ${work}/${dir}/${face} "")
  endforeach()
endforeach()
file(WRITE ${work}/half/DSEG7Classic-Bold.ttf "")
file(WRITE ${work}/other/DejaVuSans.ttf "")

# A fake fc-list that prints the given files, one per line.
function(fake_fc_list name)
  set(script ${work}/${name})
  set(lines "")
  foreach(f IN LISTS ARGN)
    string(APPEND lines "echo '${f}'\n")
  endforeach()
  file(WRITE ${script}.in "#!/bin/sh\n${lines}")
  file(COPY_FILE ${script}.in ${script})
  file(CHMOD ${script} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

function(expect what got want)
  if(NOT "${got}" STREQUAL "${want}")
    message(FATAL_ERROR "${what}: got '${got}', want '${want}'")
  endif()
endfunction()

# Wherever fontconfig has them, not only in Debian's folder; a folder with one face is skipped.
fake_fc_list(fc_found ${work}/other/DejaVuSans.ttf ${work}/half/DSEG7Classic-Bold.ttf
  ${work}/opt/fonts/dseg/DSEG7Classic-Bold.ttf ${work}/opt/fonts/dseg/DSEG7Classic-Regular.ttf)
set(KX_DSEG_DIR "")
set(KX_FC_LIST ${work}/fc_found)
kx_find_dseg(dir)
expect("through fontconfig" "${dir}" "${work}/opt/fonts/dseg")

# Fontconfig without them: none.
fake_fc_list(fc_none ${work}/other/DejaVuSans.ttf ${work}/half/DSEG7Classic-Bold.ttf)
set(KX_FC_LIST ${work}/fc_none)
kx_find_dseg(dir)
expect("fontconfig without them" "${dir}" "")

# The cache variable wins over fontconfig; one that lacks a face gives none.
set(KX_FC_LIST ${work}/fc_found)
set(KX_DSEG_DIR ${work}/home/fonts)
kx_find_dseg(dir)
expect("KX_DSEG_DIR" "${dir}" "${work}/home/fonts")
set(KX_DSEG_DIR ${work}/half)
kx_find_dseg(dir)
expect("KX_DSEG_DIR with one face" "${dir}" "")

# This system: the folder fontconfig names for the bold face.
set(KX_DSEG_DIR "")
unset(KX_FC_LIST)
find_program(fc fc-list REQUIRED)
execute_process(COMMAND ${fc} --format "%{file}\n" OUTPUT_VARIABLE files)
string(REGEX MATCH "[^\n]*/DSEG7Classic-Bold.ttf" bold "${files}")
get_filename_component(want "${bold}" DIRECTORY)
kx_find_dseg(dir)
expect("this system" "${dir}" "${want}")
file(REMOVE_RECURSE ${work})
