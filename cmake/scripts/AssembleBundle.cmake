# Run at every build (cmake -P): writes Contents/Info.plist from resources/Info.plist and copies the
# other resource files into Contents/Resources (unchanged files are left alone).
string(TIMESTAMP BUILD_TIME "%Y-%m-%dT%H:%M:%SZ" UTC)
string(TIMESTAMP BUILD_STAMP "%y%m%d.%H%M%S" UTC)
if(DEBUG_BUILD)
    set(BUILD_ID "DEBUG ${BUNDLE_VERSION} (${BUILD_STAMP})")
    set(DEBUG_BUILD_VALUE "true")
else()
    set(BUILD_ID "${BUNDLE_VERSION} (${BUILD_STAMP})")
    set(DEBUG_BUILD_VALUE "false")
endif()

file(MAKE_DIRECTORY ${CONTENTS_DIR}/MacOS ${CONTENTS_DIR}/Resources)
configure_file(${SOURCE_DIR}/Info.plist ${CONTENTS_DIR}/Info.plist @ONLY)
file(COPY ${SOURCE_DIR}/ DESTINATION ${CONTENTS_DIR}/Resources
    PATTERN "Info.plist" EXCLUDE
    # The generators that draw images next to them stay in the source tree.
    PATTERN "*.py" EXCLUDE)
