# Run as: cmake -DLIBRARY=<path to libgost.so.2.x.y> -P checklibrary.cmake
# Fails unless the library carries the soname libgost.so.2 and exports both C functions.
find_program(READELF readelf)
find_program(NM nm)
if(NOT READELF OR NOT NM)
    message(FATAL_ERROR "readelf and nm (binutils) are needed for this test")
endif()

execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf -d ${LIBRARY} failed")
endif()
string(REGEX MATCH "\\(SONAME\\)[^\n]*\\[([^]\n]*)\\]" found "${dynamic}")
if(NOT CMAKE_MATCH_1 STREQUAL "libgost.so.2")
    message(FATAL_ERROR "soname is '${CMAKE_MATCH_1}', expected 'libgost.so.2'")
endif()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
foreach(symbol gost12_hash_file gost12_hash_file_cancellable)
    if(NOT symbols MATCHES " T ${symbol}\n")
        message(FATAL_ERROR "${symbol} is not exported with C linkage")
    endif()
endforeach()
# The kernels and tables stay internal.
if(symbols MATCHES "detail")
    message(FATAL_ERROR "internal symbols are exported:\n${symbols}")
endif()
message(STATUS "soname libgost.so.2, C interface exported")
