# Registers one ctest test per gtest test suite of a test program; read by ctest (TEST_INCLUDE_FILES)
# each time it runs, so the list follows the program as it was last built. The test runs the suite's
# cases each in a process of its own, forked from one start of the program (--qrv-fork-each,
# tests/support/TestMain.cpp), inside tests/run-test's environment.
# Tests are named "<program without _tests>/<suite>" ("Modules_SMS/SMSSave"): two programs may have
# suites of one name.
# The list is written anew when the program or this script changed since it was written (a program not
# built in this folder keeps its list).
set(QRV_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")
function(qrv_add_test_suites program runner workdir list_file timeout)
    get_filename_component(prefix "${program}" NAME)
    string(REGEX REPLACE "_tests$" "" prefix "${prefix}")
    if(NOT EXISTS "${list_file}" OR (EXISTS "${program}" AND ("${program}" IS_NEWER_THAN "${list_file}"
       OR "${QRV_TEST_SUITES_SCRIPT}" IS_NEWER_THAN "${list_file}")))
        execute_process(COMMAND "${runner}" "${program}" --gtest_list_tests
            WORKING_DIRECTORY "${workdir}" OUTPUT_VARIABLE listing ERROR_VARIABLE errors
            RESULT_VARIABLE result TIMEOUT 60)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Listing the tests of ${program} failed (${result}):\n${listing}\n${errors}")
        endif()
        string(REPLACE ";" "\\;" listing "${listing}")
        string(REPLACE "\n" ";" lines "${listing}")
        set(content "")
        set(suite "")
        # A suite's time limit grows with its cases, which run one after another: on two busy cores under
        # the sanitizers a case that builds the main window takes up to a minute, and a suite of a dozen
        # such cases outgrew the plain limit without anything hanging. A hang still ends the suite.
        macro(qrv_write_suite)
            if(NOT suite STREQUAL "" AND NOT suite MATCHES "^DISABLED_")
                math(EXPR limit "${cases} * 60")
                if(limit LESS timeout)
                    set(limit ${timeout})
                elseif(limit GREATER 900)
                    set(limit 900)
                endif()
                string(APPEND content
                    "add_test([==[${prefix}/${suite}]==] \"${runner}\" \"${program}\" [==[--gtest_filter=${suite}.*]==] --qrv-fork-each)\n"
                    "set_tests_properties([==[${prefix}/${suite}]==] PROPERTIES WORKING_DIRECTORY \"${workdir}\" TIMEOUT ${limit})\n")
            endif()
        endmacro()
        foreach(line IN LISTS lines)
            # "Suite." or "Prefix/Suite/0.  # TypeParam = ..." starts a suite; its cases are indented.
            if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
                # Taken before the previous suite is written: its test of the name is a match of its own.
                set(next "${CMAKE_MATCH_1}")
                qrv_write_suite()
                set(suite "${next}")
                set(cases 0)
            elseif(line MATCHES "^  [^ ]")
                math(EXPR cases "${cases} + 1")
            endif()
        endforeach()
        qrv_write_suite()
        file(WRITE "${list_file}" "${content}")
    endif()
    include("${list_file}")
endfunction()
