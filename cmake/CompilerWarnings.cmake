# Strict warnings for every target of the project; -Werror where CI asks for it.
function(xr4_set_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor -Wshadow=local -Wpedantic)
    target_compile_definitions(${target} PRIVATE
        QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
        QT_NO_URL_CAST_FROM_STRING QT_STRICT_ITERATORS)
    if(XR4_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

if(XR4_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
