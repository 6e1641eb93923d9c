# Ambrel Launcher: the per-user agent beside the application executable ("<executable> Launcher"). Its
# logic is a small library of its own so that the tests can check it directly as well as through the
# built executable.
if(NOT DEFINED QRV_BUNDLE_EXECUTABLE)
    set(QRV_BUNDLE_EXECUTABLE "Ambrel")
endif()

add_library(qrv_launcher STATIC
    ${CMAKE_SOURCE_DIR}/src/Launcher/QRV_LauncherAgent.cpp
    ${CMAKE_SOURCE_DIR}/src/Launcher/QRV_LauncherAgent.h)
target_link_libraries(qrv_launcher PUBLIC qrv_platform qrv_framework)
set_target_properties(qrv_launcher PROPERTIES AUTOMOC ON)

add_executable(Ambrel_Launcher ${CMAKE_SOURCE_DIR}/src/Launcher/main.cpp)
target_link_libraries(Ambrel_Launcher PRIVATE qrv_launcher)
set_target_properties(Ambrel_Launcher PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${QRV_BUNDLE_CONTENTS}/MacOS
    OUTPUT_NAME "${QRV_BUNDLE_EXECUTABLE} Launcher")
if(TARGET ambrel_bundle_resources)
    add_dependencies(Ambrel_Launcher ambrel_bundle_resources)
endif()

function(qrv_launcher_test_dependencies)
    if(TARGET Launcher_tests)
        target_link_libraries(Launcher_tests PRIVATE qrv_launcher)
        add_dependencies(Launcher_tests Ambrel_Launcher)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qrv_launcher_test_dependencies)
