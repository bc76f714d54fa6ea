# Adds tests/stress to a build whose tests/CMakeLists.txt does not list the area yet.
# Use: cmake -DCMAKE_PROJECT_INCLUDE=<this file> ... ; it does nothing once the area is listed.
if(NOT PROJECT_NAME STREQUAL "kavu-integrity-check" OR DEFINED KAVU_STRESS_HOOKED)
    return()
endif()
set(KAVU_STRESS_HOOKED ON)
file(READ ${CMAKE_SOURCE_DIR}/tests/CMakeLists.txt kavu_tests_list)
if(NOT kavu_tests_list MATCHES "foreach\\(area [^)]*stress")
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kavu_add_stress_area)
    function(kavu_add_stress_area)
        if(BUILD_TESTING AND COMMAND kavu_add_test)
            # Deferred calls may not add directories; the area's list file is read in place.
            include(${CMAKE_SOURCE_DIR}/tests/stress/CMakeLists.txt)
        endif()
    endfunction()
endif()
