# Manual pages: man/<name>.<section>.in carries the version, the built page is
# compressed as Debian wants it and installed under share/man/man<section>.
find_program(XR4_GZIP gzip)

function(xr4_install_man_page name section)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.${section})
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/man/${name}.${section}.in ${page} @ONLY)
    set(destination ${CMAKE_INSTALL_MANDIR}/man${section})
    if(NOT XR4_GZIP)
        install(FILES ${page} DESTINATION ${destination})
        return()
    endif()
    add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${XR4_GZIP} -9 --no-name --force --keep ${page}
        DEPENDS ${page}
        COMMENT "Compressing manual page ${name}(${section})"
        VERBATIM)
    add_custom_target(xr4-man-${name} ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${destination})
endfunction()
