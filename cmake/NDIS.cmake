# The project's stand-in vendor NDIS libraries, built into the bundle where the drivers load them from
# ("Contents/Resources/Drivers/<vendor>/<library>"). They talk to the modem's AT port named by
# QRV_NDIS_SIM_PORT (the modem simulator in tests and scripts/run).
add_library(qrv_ndis_huawei_standin MODULE ${CMAKE_SOURCE_DIR}/src/NDISStandIn/HuaweiStandIn.cpp)
set_target_properties(qrv_ndis_huawei_standin PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME "libNDIS.dylib"
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${QRV_BUNDLE_CONTENTS}/Resources/Drivers/Huawei)
target_link_libraries(qrv_ndis_huawei_standin PRIVATE pthread)
add_dependencies(ambrel_bundle qrv_ndis_huawei_standin)

add_library(qrv_ndis_zte_standin MODULE ${CMAKE_SOURCE_DIR}/src/NDISStandIn/ZTEStandIn.cpp)
set_target_properties(qrv_ndis_zte_standin PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME "libqmi_api.dylib"
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${QRV_BUNDLE_CONTENTS}/Resources/Drivers/ZTE)
target_link_libraries(qrv_ndis_zte_standin PRIVATE pthread)
add_dependencies(ambrel_bundle qrv_ndis_zte_standin)

# The stand-ins take the place of vendors' C libraries, whose functions carry no type check of their own.
# Clang's check of a call's function type would count the stand-in's own spelling of the vendor's
# structures, the same in memory, as another type.
if(QRV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(qrv_ndis_huawei_standin PRIVATE -fno-sanitize=function)
    target_compile_options(qrv_ndis_zte_standin PRIVATE -fno-sanitize=function)
endif()

function(qrv_ndis_test_dependencies)
    if(TARGET NDIS_tests)
        add_dependencies(NDIS_tests qrv_ndis_huawei_standin qrv_ndis_zte_standin)
    endif()
    # The connect thread's NDIS road is shown over the Huawei stand-in.
    if(TARGET Modules_tests)
        add_dependencies(Modules_tests qrv_ndis_huawei_standin)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qrv_ndis_test_dependencies)
