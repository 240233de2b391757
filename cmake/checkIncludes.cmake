# cmake -DROOT=<project root> -DHEADER=<header, relative to the root>
#       -DFORBIDDEN=<regular expression> [-DALLOWED=<regular expression>]
#       -P checkIncludes.cmake
# Follows the project's own includes of the header ("..." includes that name
# a file below the root or beside the including file), directly and through
# every header they reach, and fails naming the chain of includes when one
# of them is a header whose path (relative to the root) the expression
# matches. A header that ALLOWED matches is the exception its caller means:
# it is not refused, and the headers it reaches are followed and checked in
# turn.
#
# cmake -DROOT=<project root> -DPARENT=<folder, relative to the root>
#       -DLAYERS=<sub-folders of PARENT, lowest first, comma-separated>
#       -P checkIncludes.cmake
# Layers: the sources of each sub-folder (its tests/ folders aside, which may
# drive it through the layers above) include no file of a sub-folder later
# in the list. Checking every file's own includes is enough: what a lower
# layer includes is checked as that layer's. An include that is meant to run
# up a layer says so on its line, with the reason:
#   #include "..." // above its layer: <why>
# and is let through. Fails naming each file and include that breaks
# the order.
cmake_minimum_required(VERSION 3.25)

# found := the root-relative path of the project file that an include line
# names from the file (empty for a system header or a file outside the root).
function(resolve_include line file found)
  string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" name "${line}")
  get_filename_component(dir ${file} DIRECTORY)
  if(EXISTS ${ROOT}/${name} AND NOT IS_DIRECTORY ${ROOT}/${name})
    set(path ${ROOT}/${name})
  elseif(dir AND EXISTS ${ROOT}/${dir}/${name} AND NOT IS_DIRECTORY ${ROOT}/${dir}/${name})
    set(path ${ROOT}/${dir}/${name})
  else()
    set(${found} "" PARENT_SCOPE)
    return()
  endif()
  # "a/../b" names b: the path is compared in its plain form.
  cmake_path(NORMAL_PATH path)
  file(RELATIVE_PATH rel ${ROOT} ${path})
  if(rel MATCHES "^\\.\\./")
    set(rel "")
  endif()
  set(${found} ${rel} PARENT_SCOPE)
endfunction()

set(include_regex "^[ \t]*#[ \t]*include[ \t]*\"")

if(ROOT AND PARENT AND LAYERS)
  if(NOT IS_DIRECTORY ${ROOT}/${PARENT})
    message(FATAL_ERROR "${PARENT} is not there")
  endif()
  string(REPLACE "," ";" layers "${LAYERS}")
  list(LENGTH layers layer_count)
  set(bad "")
  set(checked 0)
  set(index 0)
  foreach(layer IN LISTS layers)
    if(NOT IS_DIRECTORY ${ROOT}/${PARENT}/${layer})
      message(FATAL_ERROR "the layer ${PARENT}/${layer} is not there")
    endif()
    math(EXPR next "${index} + 1")
    set(above "")
    if(next LESS layer_count)
      list(SUBLIST layers ${next} -1 above)
    endif()
    list(JOIN above "|" above_alternatives)
    file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${PARENT}/${layer}/*.cpp ${ROOT}/${PARENT}/${layer}/*.hpp
      ${ROOT}/${PARENT}/${layer}/*.h)
    list(SORT files)
    foreach(file IN LISTS files)
      if(file MATCHES "/tests/")
        continue()
      endif()
      math(EXPR checked "${checked} + 1")
      if(NOT above)
        continue()
      endif()
      file(STRINGS ${ROOT}/${file} lines REGEX "${include_regex}")
      foreach(line IN LISTS lines)
        resolve_include("${line}" ${file} found)
        if(NOT found OR NOT found MATCHES "^${PARENT}/(${above_alternatives})/")
          continue()
        endif()
        if(line MATCHES "//[ \t]*above its layer:[ \t]*[^ \t]")
          continue()
        endif()
        string(APPEND bad "\n  ${file} (${layer}) includes ${found}")
      endforeach()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  if(bad)
    message(FATAL_ERROR "includes run up a layer of ${PARENT} (${LAYERS}, lowest first):${bad}")
  endif()
  if(checked EQUAL 0)
    message(FATAL_ERROR "no source in the layers of ${PARENT}")
  endif()
  message(STATUS "${PARENT}: ${checked} sources in the layers ${LAYERS}, none includes a layer above its own")
  return()
endif()

if(NOT ROOT OR NOT HEADER OR NOT FORBIDDEN)
  message(FATAL_ERROR "checkIncludes.cmake needs ROOT, HEADER and FORBIDDEN (or ROOT, PARENT and LAYERS)")
endif()
if(NOT EXISTS ${ROOT}/${HEADER})
  message(FATAL_ERROR "${HEADER} is not there")
endif()

set(seen ${HEADER})
set(queue ${HEADER})
# The header each one was first reached from, to name the chain.
set(from_${HEADER} "")
set(bad "")
while(queue)
  list(POP_FRONT queue file)
  file(STRINGS ${ROOT}/${file} lines REGEX "${include_regex}")
  foreach(line IN LISTS lines)
    resolve_include("${line}" ${file} found)
    if(NOT found)
      continue()
    endif()
    if(found IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${found})
    set(from_${found} ${file})
    if(found MATCHES "${FORBIDDEN}" AND NOT (ALLOWED AND found MATCHES "${ALLOWED}"))
      set(chain ${found})
      set(at ${file})
      while(at)
        set(chain "${at} -> ${chain}")
        set(at ${from_${at}})
      endwhile()
      string(APPEND bad "\n  ${chain}")
    else()
      list(APPEND queue ${found})
    endif()
  endforeach()
endwhile()

if(bad)
  message(FATAL_ERROR "${HEADER} reaches headers it must not include:${bad}")
endif()
list(LENGTH seen count)
message(STATUS "${HEADER}: ${count} headers of the project reached, none forbidden")
