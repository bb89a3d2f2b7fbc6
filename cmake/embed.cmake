# ovela_embed_text(TARGET NAME FILE SYMBOL NAMESPACE)
# Turns a file (text or bytes) into a C++ source holding it as a std::string_view constant, so
# the program carries the file without reading anything at run time.
function(ovela_embed_text target file symbol namespace)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol} -DNAMESPACE=${namespace}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS "${file}" ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
