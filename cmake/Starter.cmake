# Ambrel Starter: the set-uid root tool beside the application executable ("<executable> Starter").
# Its logic is a small library of its own so that the tests can check it directly as well as through
# the built executable.
if(NOT DEFINED QRV_BUNDLE_EXECUTABLE)
    set(QRV_BUNDLE_EXECUTABLE "Ambrel")
endif()

add_library(qrv_starter STATIC
    ${CMAKE_SOURCE_DIR}/src/Starter/QRV_Starter.cpp
    ${CMAKE_SOURCE_DIR}/src/Starter/QRV_Starter.h)
target_link_libraries(qrv_starter PUBLIC qrv_platform)

add_executable(Ambrel_Starter ${CMAKE_SOURCE_DIR}/src/Starter/main.cpp)
target_link_libraries(Ambrel_Starter PRIVATE qrv_starter)
set_target_properties(Ambrel_Starter PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${QRV_BUNDLE_CONTENTS}/MacOS
    OUTPUT_NAME "${QRV_BUNDLE_EXECUTABLE} Starter")
if(TARGET ambrel_bundle_resources)
    add_dependencies(Ambrel_Starter ambrel_bundle_resources)
endif()

# The starter's and the privileged service's tests run the built starter (and the application).
function(qrv_starter_test_dependencies)
    if(TARGET Starter_tests)
        target_link_libraries(Starter_tests PRIVATE qrv_starter)
        add_dependencies(Starter_tests Ambrel_Starter)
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
