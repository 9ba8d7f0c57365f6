# cmake -DCOMPILE_COMMANDS=<build>/compile_commands.json -P NoWrappedHeaders.cmake
#
# Preprocesses every app source with its own compile command and -H, and fails when any of them
# reaches a header of a library the platform wraps (Qt, libcurl, libmpv, nettle, cpp-httplib, expat).
# App sources: src/main.cpp and every folder of src/ but src/platform.
cmake_minimum_required(VERSION 3.25)

set(app_source "/src/(main\\.cpp|[^/]+/.+\\.cpp)$")
set(wrapped "/qt6/|/Qt[A-Za-z]+/|/curl/|/mpv/|/nettle/|/httplib\\.h$|/expat[a-z_]*\\.h$|app-forbidden-includes")

file(READ "${COMPILE_COMMANDS}" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(scanned 0)
set(reaching 0)
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  if(NOT file MATCHES "${app_source}" OR file MATCHES "/src/platform/")
    continue()
  endif()
  string(JSON dir GET "${commands}" ${i} directory)
  string(JSON command GET "${commands}" ${i} command)
  separate_arguments(args UNIX_COMMAND "${command}")
  # The object file and "-c" go; -E -H lists every header the preprocessor opens.
  list(FIND args "-o" at)
  if(at GREATER -1)
    list(REMOVE_AT args ${at} ${at})
  endif()
  list(REMOVE_ITEM args "-c")
  execute_process(COMMAND ${args} -E -H -o /dev/null
                  WORKING_DIRECTORY "${dir}" RESULT_VARIABLE failed ERROR_VARIABLE headers)
  math(EXPR scanned "${scanned} + 1")
  string(REPLACE "\n" ";" headers "${headers}")
  foreach(line ${headers})
    if(line MATCHES "^\\.+ " AND line MATCHES "${wrapped}")
      message("${file} reaches ${line}")
      math(EXPR reaching "${reaching} + 1")
      break()
    endif()
  endforeach()
  if(failed)
    message("${file} does not preprocess")
    math(EXPR reaching "${reaching} + 1")
  endif()
endforeach()

if(scanned EQUAL 0)
  message(FATAL_ERROR "no app sources in ${COMPILE_COMMANDS}")
endif()
if(reaching GREATER 0)
  message(FATAL_ERROR "${reaching} of ${scanned} app sources reach a wrapped library's header")
endif()
message("${scanned} app sources, none reaches a wrapped library's header")
