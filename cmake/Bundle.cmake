# The application bundle, assembled in the build folder so that the program runs from there:
#   Ambrel.app/Contents/Info.plist         made from resources/Info.plist at every build
#   Ambrel.app/Contents/MacOS/Ambrel       the application executable
#   Ambrel.app/Contents/Resources/...      everything else under resources/, copied at every build

set(QRV_BUNDLE_IDENTIFIER "com.orvanthe.ambrel")
set(QRV_BUNDLE_NAME "Ambrel")
set(QRV_BUNDLE_EXECUTABLE "Ambrel")
# The product and release numbers the operator's servers know this build by.
set(QRV_UQE_PRODUCT 1)
set(QRV_UQE_RELEASE 100)
# The edition: "marvesta" and "ortavin" open the self-care pages with buttons, every other one shows links.
set(QRV_EDITION "" CACHE STRING "The edition of the build (Info.plist \"ZQR Edition\")")
option(QRV_DEBUG_BUILD "Mark the bundle as a debug build (build ID beginning with DEBUG)" OFF)

# Info.plist and the resources are refreshed by a target that runs at every build; the executable
# depends on it, so building `Ambrel` always leaves a complete bundle behind.
add_custom_target(ambrel_bundle_resources ALL
    COMMAND ${CMAKE_COMMAND}
        -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/resources
        -DCONTENTS_DIR=${QRV_BUNDLE_CONTENTS}
        -DBUNDLE_IDENTIFIER=${QRV_BUNDLE_IDENTIFIER}
        -DBUNDLE_NAME=${QRV_BUNDLE_NAME}
        -DBUNDLE_EXECUTABLE=${QRV_BUNDLE_EXECUTABLE}
        -DBUNDLE_VERSION=${PROJECT_VERSION}
        -DUQE_PRODUCT=${QRV_UQE_PRODUCT}
        -DUQE_RELEASE=${QRV_UQE_RELEASE}
        -DDEBUG_BUILD=${QRV_DEBUG_BUILD}
        -DEDITION=${QRV_EDITION}
        -P ${CMAKE_SOURCE_DIR}/cmake/scripts/AssembleBundle.cmake
    COMMENT "Assembling Ambrel.app (Info.plist and Resources)"
    VERBATIM)

add_executable(Ambrel ${CMAKE_SOURCE_DIR}/src/Sources/main.cpp)
target_link_libraries(Ambrel PRIVATE qrv_app qrv_framework)
# Server pages in the browser engine (CMakeLists.txt: qrv_webengine), whose module the application loads
# from "Contents/PlugIns/QRV_WebEngine.so".
if(TARGET qrv_webengine)
    target_link_libraries(Ambrel PRIVATE qrv_webengine)
    set_target_properties(qrv_webengine_module PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${QRV_BUNDLE_CONTENTS}/PlugIns)
    add_dependencies(Ambrel qrv_webengine_module)
endif()
set_target_properties(Ambrel PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${QRV_BUNDLE_CONTENTS}/MacOS
    OUTPUT_NAME ${QRV_BUNDLE_EXECUTABLE})
add_dependencies(Ambrel ambrel_bundle_resources)

# The whole bundle: the application and the helper executables beside it (they add themselves below).
add_custom_target(ambrel_bundle)
add_dependencies(ambrel_bundle Ambrel)

# Tests run against the built bundle: every test executable waits for the resources, and the tests that
# start the application itself wait for the whole bundle. Deferred, because the helper executables and
# the test targets are made after this file is read.
function(qrv_bundle_dependencies)
    foreach(t IN ITEMS Ambrel_Starter Ambrel_Launcher)
        if(TARGET ${t})
            add_dependencies(ambrel_bundle ${t})
        endif()
    endforeach()
    get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
        # Benchmarks build the same panels from the bundle's resources as the tests do.
        if(t MATCHES "_tests$" OR t MATCHES "^bench_")
            add_dependencies(${t} ambrel_bundle_resources)
        endif()
    endforeach()
    # The application starts its privileged service through the starter: tests that run it need the
    # whole bundle.
    foreach(t IN ITEMS Sources_tests)
        if(TARGET ${t})
            add_dependencies(${t} ambrel_bundle)
        endif()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qrv_bundle_dependencies)
