# The layer check: every source under src/ includes only headers of its own floor and of the floors below
# it, never test code, and the two lowest framework floors pull in no widgets.
#   cmake -DSOURCE_DIR=<src> -DFLOORS=<QRVFloors.cmake> [-DSTAMP=<file>] -P CheckLayers.cmake
# FLOORS holds set(QRV_FOLDER_FLOOR_<folder> <index>) per folder and QRV_FLOOR_NAMES (written by the
# configure step from the table in CMakeLists.txt). Fails with one line per offending include.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR OR NOT FLOORS)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<src> -DFLOORS=<table> [-DSTAMP=<file>] -P CheckLayers.cmake")
endif()
include(${FLOORS})

# The core and AT floors hold the storage tree, threads, logging and text helpers: no widget code there.
set(widget_free_floors core at)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
list(SORT sources)
set(problems "")
foreach(source IN LISTS sources)
    string(REGEX MATCH "^[^/]+" folder "${source}")
    if(NOT DEFINED QRV_FOLDER_FLOOR_${folder})
        string(APPEND problems "src/${source}: folder ${folder} is in no floor\n")
        continue()
    endif()
    set(floor ${QRV_FOLDER_FLOOR_${folder}})
    list(GET QRV_FLOOR_NAMES ${floor} floor_name)
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/([^\"]*)\"")
            set(target ${CMAKE_MATCH_1})
            if(NOT DEFINED QRV_FOLDER_FLOOR_${target})
                string(APPEND problems "src/${source}: includes \"${target}/${CMAKE_MATCH_2}\", which is not "
                    "a folder of src/ (program code never includes test code)\n")
            else()
                set(target_floor ${QRV_FOLDER_FLOOR_${target}})
                if(target_floor GREATER floor)
                    list(GET QRV_FLOOR_NAMES ${target_floor} target_name)
                    string(APPEND problems "src/${source}: floor \"${floor_name}\" includes "
                        "\"${target}/${CMAKE_MATCH_2}\" of the higher floor \"${target_name}\"\n")
                endif()
            endif()
        elseif(line MATCHES "<(QtWidgets/[^>]*)>" AND floor_name IN_LIST widget_free_floors)
            string(APPEND problems "src/${source}: floor \"${floor_name}\" includes <${CMAKE_MATCH_1}>\n")
        endif()
    endforeach()
endforeach()

if(problems)
    if(STAMP)
        file(REMOVE ${STAMP})
    endif()
    message(FATAL_ERROR "Layer check failed (see docs/ARCHITECTURE.md, Layers):\n${problems}")
endif()
if(STAMP)
    file(TOUCH ${STAMP})
endif()
