if(TOVRA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # One name for "built with AddressSanitizer" whichever compiler builds (GCC and clang spell
    # it differently).
    add_compile_definitions(TOVRA_ADDRESS_SANITIZER=1)
endif()
