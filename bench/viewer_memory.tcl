# The viewer's memory over a run of operations on a 4000 × 3000 picture:
# the resident size after opening it and after each of 22 operations, and
# the history's bytes against its budget. Prints figures; asserts nothing.
#   xvfb-run -a wish tools/view/vekphoto-view -script bench/viewer_memory.tcl
# VEK_UNDO_BUDGET_MB sets ::viewer::undo_budget for the run (default: the
# viewer's own).
proc resident_mb {} {
    set channel [open /proc/self/status]
    regexp {VmRSS:\s+(\d+)} [read $channel] -> kb
    close $channel
    return [expr {$kb / 1024}]
}

if {[info exists env(VEK_UNDO_BUDGET_MB)]} {
    set ::viewer::undo_budget [expr {$env(VEK_UNDO_BUDGET_MB) * 1024 * 1024}]
}
# A picture with detail at every scale: a small pattern enlarged and
# sharpened by the library, written where the viewer can open it.
set picture [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] \
    vek-viewer-memory-[pid].png]
image create photo pattern
set rows {}
for {set y 0} {$y < 30} {incr y} {
    set row {}
    for {set x 0} {$x < 40} {incr x} {
        lappend row [format #%02x%02x%02x [expr {($x * 37 + $y * 11) % 256}] \
            [expr {($x * $y * 5) % 256}] [expr {($y * 53) % 256}]]
    }
    lappend rows $row
}
pattern put $rows
::VEK::imgtransform pattern -width 4000 -height 3000 -algo 2 -filter 1
pattern write $picture -format png
image delete pattern

::viewer::open_file $picture
file delete $picture
update
puts "budget [expr {$::viewer::undo_budget / 1048576}] MB;\
    after opening 4000 x 3000: [resident_mb] MB resident"
set ::viewer::param(filter) {2 smooth}
set buttons {.controls.tone.gray .controls.filter.apply .controls.rotate.r90
    .controls.rotate.r270}
set started [clock milliseconds]
for {set i 1} {$i <= 22} {incr i} {
    [lindex $buttons [expr {($i - 1) % [llength $buttons]}]] invoke
    update
    if {$i % 2 == 0} {
        puts [format "after %2d operations: %5d MB resident, history %4d MB in %2d steps" $i \
            [resident_mb] [expr {[::viewer::history_bytes] / 1048576}] \
            [llength $::viewer::undo]]
    }
}
puts "[expr {([clock milliseconds] - $started) / 22}] ms an operation, with its display"
exit 0
