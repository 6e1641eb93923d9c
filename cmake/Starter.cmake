# Ambrel Starter: the set-uid root tool beside the application executable ("<executable> Starter").
# Its logic is a small library of its own so that the tests can check it directly as well as through
# the built executable.
if(NOT DEFINED QRV_BUNDLE_EXECUTABLE)
    set(QRV_BUNDLE_EXECUTABLE "Ambrel")
endif()

add_library(qrv_starter STATIC
    ${CMAKE_SOURCE_DIR}/src/Starter/QRV_Starter.cpp
    ${CMAKE_SOURCE_DIR}/src/Starter/QRV_Starter.h)
target_link_libraries(qrv_starter PUBLIC qrv_platform qrv_framework)

add_executable(Ambrel_Starter ${CMAKE_SOURCE_DIR}/src/Starter/main.cpp)
target_link_libraries(Ambrel_Starter PRIVATE qrv_starter)
set_target_properties(Ambrel_Starter PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${QRV_BUNDLE_CONTENTS}/MacOS
    OUTPUT_NAME "${QRV_BUNDLE_EXECUTABLE} Starter")
if(TARGET ambrel_bundle_resources)
    add_dependencies(Ambrel_Starter ambrel_bundle_resources)
endif()

# A library that passes for a Qt platform plugin and marks where it was loaded: the starter's test plants
# it with -platformpluginpath to show that nothing a caller names is loaded as root.
if(QRV_BUILD_TESTS)
    add_library(qrv_probe_platform_plugin MODULE ${CMAKE_SOURCE_DIR}/tests/Starter/ProbePlugin/ProbePlatformPlugin.cpp)
    target_link_libraries(qrv_probe_platform_plugin PRIVATE Qt6::Core)
    set_target_properties(qrv_probe_platform_plugin PROPERTIES AUTOMOC ON)
endif()

# The starter's and the privileged service's tests run the built starter (and the application).
function(qrv_starter_test_dependencies)
    if(TARGET Starter_tests)
        target_link_libraries(Starter_tests PRIVATE qrv_starter)
        add_dependencies(Starter_tests Ambrel_Starter Ambrel qrv_probe_platform_plugin)
        target_compile_definitions(Starter_tests PRIVATE
            QRV_PROBE_PLUGIN="$<TARGET_FILE:qrv_probe_platform_plugin>")
    endif()
    foreach(t IN ITEMS Privileged_tests)
        if(TARGET ${t})
            add_dependencies(${t} Ambrel_Starter)
            if(TARGET Ambrel)
                add_dependencies(${t} Ambrel)
            endif()
        endif()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qrv_starter_test_dependencies)
