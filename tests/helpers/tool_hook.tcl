# A hook for one run of the tool, which exists only in the test: a
# pkgIndex.tcl on TCLLIBPATH, which Tcl sources in each of the tool's
# processes at its first package require (Tk), once the tool's procedures
# are defined. SCRIPT runs there, at global level.
proc tool_hook {script} {
    set folder [path hook]
    file delete -force $folder
    file mkdir $folder
    set channel [open $folder/pkgIndex.tcl w]
    puts $channel [list if {[info exists ::vektest_hooked]} return]
    puts $channel {set ::vektest_hooked 1}
    puts $channel [list uplevel #0 $script]
    close $channel
    set paths [expr {[info exists ::env(TCLLIBPATH)] ? $::env(TCLLIBPATH) : {}}]
    return [list TCLLIBPATH [list $folder {*}$paths]]
}

