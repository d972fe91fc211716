# What LV2 hosts should see of the parameters beyond what JUCE's wrapper
# writes (units, logarithmic and integer hints, Hold's "off", a mailto:
# maintainer): murvane-lv2-metadata adds it to the bundle's dsp.ttl from the
# parameter table, after JUCE's own step has written the bundle on each link.
#
# Included by plugin/CMakeLists.txt once the plug-in's targets exist.

if(TARGET Murvane_LV2)
    add_executable(murvane-lv2-metadata "${PROJECT_SOURCE_DIR}/tools/Lv2Metadata.cpp")
    target_link_libraries(murvane-lv2-metadata PRIVATE murvane_instrument)
    murvane_warnings(murvane-lv2-metadata)

    add_dependencies(Murvane_LV2 murvane-lv2-metadata)
    add_custom_command(TARGET Murvane_LV2 POST_BUILD
        COMMAND murvane-lv2-metadata "$<TARGET_FILE_DIR:Murvane_LV2>"
        VERBATIM)
endif()
