# The tool's helper beside the library file LIBRARY, named as
# cmake/layout.txt says: the library's name with the helper's suffix.
apply {{layout} {
    set channel [open $layout]
    regexp -line {^helper_suffix +(\S+)$} [read $channel] -> ::vektest_helper_suffix
    close $channel
}} [file join [file dirname [file dirname [file dirname [file normalize [info script]]]]] \
    cmake layout.txt]

proc helper_beside {library} {
    return [file join [file dirname $library] \
        [file rootname [file tail $library]]$::vektest_helper_suffix[file extension $library]]
}
