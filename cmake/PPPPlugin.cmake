# The pppd plugin of the linux PPP connections, built into the bundle
# ("Contents/Resources/PPP/qrv-pppd.so"): pppd, run as root by the privileged service, loads it from there
# and reports through it. It needs pppd's headers (Debian: ppp-dev).
find_path(QRV_PPPD_INCLUDE_DIR pppd/pppd.h)
if(QRV_PPPD_INCLUDE_DIR)
    add_library(qrv_pppd_plugin MODULE ${CMAKE_SOURCE_DIR}/src/PPPPlugin/qrv_pppd_plugin.c)
    target_include_directories(qrv_pppd_plugin PRIVATE ${QRV_PPPD_INCLUDE_DIR})
    set_target_properties(qrv_pppd_plugin PROPERTIES
        PREFIX "" SUFFIX "" OUTPUT_NAME "qrv-pppd.so"
        C_VISIBILITY_PRESET default
        LIBRARY_OUTPUT_DIRECTORY ${QRV_BUNDLE_CONTENTS}/Resources/PPP)
    # pppd itself resolves the plugin's references; the sanitizers' runtime is not in pppd.
    target_compile_options(qrv_pppd_plugin PRIVATE -fno-sanitize=all)
    target_link_options(qrv_pppd_plugin PRIVATE -fno-sanitize=all)
    add_dependencies(ambrel_bundle qrv_pppd_plugin)
else()
    message(WARNING "pppd's headers (ppp-dev) are missing: the pppd plugin is not built")
endif()
