# tovra_desktop_exec(<out> <program>): <program> as the first word of a desktop entry's Exec
# value. Quoted only when a character of it needs quoting, since xdg-open's generic launcher
# takes the first word as it stands; "%" doubled so that no part of it reads as a field code;
# then the backslashes of the string value doubled. The same rule as the app's
# LaunchAtLogin::execValue, for entries the install writes.
function(tovra_desktop_exec out program)
    if(program MATCHES "[\n\r\t]")
        message(FATAL_ERROR "A desktop entry cannot name a program whose path holds a line break "
                            "or a tab: ${program}")
    endif()
    set(value "${program}")
    if(value MATCHES "[ \"'\\\\><~|&;$*?#()`]")
        string(REPLACE "\\" "\\\\" value "${value}")
        string(REPLACE "\"" "\\\"" value "${value}")
        string(REPLACE "`" "\\`" value "${value}")
        string(REPLACE "$" "\\$" value "${value}")
        set(value "\"${value}\"")
    endif()
    string(REPLACE "%" "%%" value "${value}")
    string(REPLACE "\\" "\\\\" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
