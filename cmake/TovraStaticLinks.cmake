# One status sample (the menu bar's, once a minute) starts the engine and the status tool, and a
# start that loads the C++ runtime and the engine's libraries costs more than the sample itself.
# Outside sanitized builds these small libraries are linked from their static archives (every
# -dev package that provides them ships one), and the sample's programs take the C++ runtime
# statically (those that link no C++ library: a process holds one runtime). The sanitizers want
# the shared runtime, so their builds keep everything shared.
set(TOVRA_STATIC_ARCHIVES sqlite3 re2 pugixml uring btrfsutil)

# Points the imported libraries' shared objects from the list above at their static archives.
function(tovra_prefer_static_archives)
    if(TOVRA_SANITIZE)
        return()
    endif()
    foreach(target IN LISTS ARGN)
        foreach(property INTERFACE_LINK_LIBRARIES IMPORTED_LOCATION)
            get_target_property(libraries ${target} ${property})
            if(NOT libraries)
                continue()
            endif()
            set(chosen "")
            foreach(library IN LISTS libraries)
                foreach(name IN LISTS TOVRA_STATIC_ARCHIVES)
                    # The match's groups are read after it: an argument is expanded before
                    # its if() runs.
                    if(library MATCHES "^(.*/lib${name})\\.so(\\.[0-9.]+)?$")
                        if(EXISTS "${CMAKE_MATCH_1}.a")
                            set(library "${CMAKE_MATCH_1}.a")
                        endif()
                    endif()
                endforeach()
                list(APPEND chosen "${library}")
            endforeach()
            set_property(TARGET ${target} PROPERTY ${property} "${chosen}")
        endforeach()
    endforeach()
endfunction()

function(tovra_static_runtime target)
    if(NOT TOVRA_SANITIZE)
        target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
endfunction()
