# Windows version information for the deliverables of a juce_add_plugin target. The resource
# script is generated on every platform, so its values can be checked anywhere, and is compiled
# into the deliverable on Windows.
#
#   varnelle_add_version_info(<plugin target> <format>)     format: VST3 or AAX
#
# The generated file is recorded in the plugin target's VARNELLE_VERSION_INFO_<format> property.
function(varnelle_add_version_info plugin_target format)
    get_target_property(company ${plugin_target} JUCE_COMPANY_NAME)
    get_target_property(product ${plugin_target} JUCE_PRODUCT_NAME)
    get_target_property(description ${plugin_target} JUCE_DESCRIPTION)
    get_target_property(version ${plugin_target} JUCE_VERSION)

    if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
        message(FATAL_ERROR "Version '${version}' of ${plugin_target} is not major.minor.patch")
    endif()

    set(VERSION_INFO_MAJOR ${CMAKE_MATCH_1})
    set(VERSION_INFO_MINOR ${CMAKE_MATCH_2})
    set(VERSION_INFO_PATCH ${CMAKE_MATCH_3})
    set(VERSION_INFO_VERSION ${version})
    set(VERSION_INFO_COMPANY ${company})
    set(VERSION_INFO_PRODUCT ${product})
    set(VERSION_INFO_DESCRIPTION ${description})

    if(format STREQUAL "VST3")
        set(VERSION_INFO_DELIVERABLE "${product}.vst3")
    elseif(format STREQUAL "AAX")
        set(VERSION_INFO_DELIVERABLE "${product}.aaxdll")
    else()
        message(FATAL_ERROR "No version information for the format '${format}'")
    endif()

    set(deliverable_target ${plugin_target}_${format})
    set(output "${CMAKE_CURRENT_BINARY_DIR}/VersionInfo/${deliverable_target}.rc")
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VersionInfo.rc.in" "${output}" @ONLY)

    if(WIN32 AND TARGET ${deliverable_target})
        target_sources(${deliverable_target} PRIVATE "${output}")
    endif()

    set_target_properties(${plugin_target} PROPERTIES VARNELLE_VERSION_INFO_${format} "${output}")
endfunction()
