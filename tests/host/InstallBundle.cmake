# Installs a freshly built bundle at DESTINATION as a user would: the whole bundle folder copied,
# replacing any older copy.
if(NOT IS_DIRECTORY "${SOURCE}")
    message(FATAL_ERROR "No built bundle at ${SOURCE}")
endif()
file(REMOVE_RECURSE "${DESTINATION}")
get_filename_component(parent "${DESTINATION}" DIRECTORY)
file(MAKE_DIRECTORY "${parent}")
file(COPY "${SOURCE}/" DESTINATION "${DESTINATION}")
message(STATUS "Installed ${DESTINATION}")
