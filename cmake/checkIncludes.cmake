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
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT HEADER OR NOT FORBIDDEN)
  message(FATAL_ERROR "checkIncludes.cmake needs ROOT, HEADER and FORBIDDEN")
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
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  get_filename_component(dir ${file} DIRECTORY)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" name "${line}")
    if(EXISTS ${ROOT}/${name})
      set(found ${name})
    elseif(dir AND EXISTS ${ROOT}/${dir}/${name})
      set(found ${dir}/${name})
    else()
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
