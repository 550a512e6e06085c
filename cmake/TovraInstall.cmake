# tovra_install_configured(<template> <name> DESTINATION <dir> PLACEHOLDER <word> PATH <path>
#                          [DESKTOP_EXEC] [install() options...])
# Installs the text file <template> as <dir>/<name> with @<word>@ replaced by the installed
# <path>: both under the prefix that `cmake --install --prefix` gives, known only at install time.
# With DESKTOP_EXEC the path is written as a desktop entry's Exec program (DesktopExec.cmake).
# The file is written straight into its destination (the one installing may not be the one who
# built the tree) and listed in the install manifest like every other.
function(tovra_install_configured template name)
    cmake_parse_arguments(ARG "DESKTOP_EXEC" "DESTINATION;PLACEHOLDER;PATH" "" ${ARGN})
    set(quote "")
    if(ARG_DESKTOP_EXEC)
        set(quote "include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DesktopExec.cmake\")
                   tovra_desktop_exec(value \"\${value}\")")
    endif()
    install(CODE "
        file(READ \"${template}\" text)
        set(value \"\${CMAKE_INSTALL_PREFIX}/${ARG_PATH}\")
        ${quote}
        string(REPLACE \"@${ARG_PLACEHOLDER}@\" \"\${value}\" text \"\${text}\")
        set(file \"\${CMAKE_INSTALL_PREFIX}/${ARG_DESTINATION}/${name}\")
        message(STATUS \"Installing: \$ENV{DESTDIR}\${file}\")
        file(WRITE \"\$ENV{DESTDIR}\${file}\" \"\${text}\")
        file(CHMOD \"\$ENV{DESTDIR}\${file}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
             WORLD_READ)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${file}\")"
        ${ARG_UNPARSED_ARGUMENTS})
endfunction()
