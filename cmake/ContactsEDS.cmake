# The address book's Evolution Data Server backend (src/ContactsEDS), a module in the bundle
# ("Contents/PlugIns/QRV_Contacts.so") that the platform layer loads when the book is first asked for: the
# program and its privileged service start without libebook and the libraries below it. Only this module
# sees GLib's and libebook's headers; it needs nothing of the program.
if(EBOOK_FOUND)
    add_library(qrv_contacts_module MODULE ${CMAKE_SOURCE_DIR}/src/ContactsEDS/QRV_ContactsEDS.cpp
        ${CMAKE_SOURCE_DIR}/src/ContactsEDS/QRV_ContactsEDS.h)
    target_include_directories(qrv_contacts_module PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(qrv_contacts_module PRIVATE ${EBOOK_CFLAGS} -Wno-deprecated-declarations)
    target_link_libraries(qrv_contacts_module PRIVATE Qt6::Core ${EBOOK_LINK_LIBRARIES})
    set_target_properties(qrv_contacts_module PROPERTIES
        PREFIX "" OUTPUT_NAME QRV_Contacts
        LIBRARY_OUTPUT_DIRECTORY ${QRV_BUNDLE_CONTENTS}/PlugIns)
    add_dependencies(qrv_contacts_module qrv_layers)
    add_dependencies(Ambrel qrv_contacts_module)

    # The address-book test reads the real book through the module in the built bundle.
    function(qrv_contacts_test_dependencies)
        if(TARGET Modules_Phonebook_tests)
            add_dependencies(Modules_Phonebook_tests qrv_contacts_module)
        endif()
    endfunction()
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qrv_contacts_test_dependencies)
endif()
