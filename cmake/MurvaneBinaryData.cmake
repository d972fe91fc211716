# murvane_add_binary_data(TARGET NAMESPACE ... HEADER_NAME ... SOURCES ...):
# juce_add_binary_data, remade when a file changes. JUCE's own remakes the
# byte arrays when the list of files changes, not when a file does, so a
# picture drawn again or a preset made again would be built in only after the
# next configure.
function(murvane_add_binary_data target)
    juce_add_binary_data(${target} ${ARGN})
    cmake_parse_arguments(ARG "" "NAMESPACE;HEADER_NAME" "SOURCES" ${ARGN})

    set(files)
    foreach(name IN LISTS ARG_SOURCES)
        list(APPEND files "${CMAKE_CURRENT_SOURCE_DIR}/${name}")
    endforeach()

    # The first of the files JUCE's command makes, in the folder it uses.
    add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode/BinaryData1.cpp"
        APPEND DEPENDS ${files})
endfunction()
