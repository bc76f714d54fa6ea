# Each folder of the program names its own files into the libraries in its
# sources.cmake (the programs' folders, app/ and cli/, name the programs' files
# in their CMakeLists.txt):
#
#   kavu_sources(<target> <file>...)
#
# adds the files, named relative to the folder of the list that calls it, to
# target.
include_guard(GLOBAL)

function(kavu_sources target)
    set(files ${ARGN})
    list(TRANSFORM files PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
    target_sources(${target} PRIVATE ${files})
endfunction()

# kavu_refuse_unlisted_sources(FOLDERS <folder>... TARGETS <target>...)
#
# A .cpp under one of the folders that none of the targets builds would never be
# compiled: refuse to configure until a list names it.
function(kavu_refuse_unlisted_sources)
    cmake_parse_arguments(U "" "" "FOLDERS;TARGETS" ${ARGN})
    set(listed)
    foreach(target ${U_TARGETS})
        get_target_property(sources ${target} SOURCES)
        get_target_property(base ${target} SOURCE_DIR)
        foreach(source ${sources})
            get_filename_component(source ${source} ABSOLUTE BASE_DIR ${base})
            list(APPEND listed ${source})
        endforeach()
    endforeach()
    foreach(folder ${U_FOLDERS})
        set(list ${folder}/sources.cmake)
        if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${list})
            set(list ${folder}/CMakeLists.txt)
        endif()
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
        foreach(source ${found})
            if(NOT source IN_LIST listed)
                message(FATAL_ERROR "${source} is not built: add it to ${list}")
            endif()
        endforeach()
    endforeach()
endfunction()
