# The tool on batches of 1000, 2500 and 5000 tiny files: the cost of the
# batch itself (handing out the files, the check that no output is an
# input), which must grow with the file count, not with its square. Wall
# time on one process and on every core, into an empty folder and over the
# outputs of the run before, beside mogrify where installed. Prints
# figures; asserts nothing.
#   tclsh bench/batch_count.tcl ?-counts LIST? ?-jobs N? ?-runs N? ?-dir DIR? ?-tool FILE?
# The names are long enough that 5000 of them pass the 128 KB that one
# environment variable may hold on Linux. Each time is the best of -runs.
package require Tk
wm withdraw .

set root [file dirname [file dirname [file normalize [info script]]]]
array set opt [list -counts {1000 2500 5000} -jobs [exec nproc] -runs 1 \
    -dir [file join $root build bench-count] -tool [file join $root tools vekphoto]]
array set opt $argv
set env(VEKPHOTO_TCLSH) [info nameofexecutable]

# One 2 × 2 picture, and as many hard links to it as the largest batch.
set in [file join $opt(-dir) in]
file mkdir $in
set one [file join $opt(-dir) one.png]
if {![file exists $one]} {
    image create photo picture -width 2 -height 2
    picture put {{#ff0000 #00ff00} {#0000ff #ffffff}}
    picture write $one -format png
    image delete picture
}
set largest [tcl::mathfunc::max {*}$opt(-counts)]
set names {}
for {set i 0} {$i < $largest} {incr i} {
    set name [file join $in [format picture-of-the-batch-%05d.png $i]]
    if {![file exists $name]} {
        file link -hard $name $one
    }
    lappend names $name
}

proc timed {command} {
    set start [clock milliseconds]
    exec {*}$command 2>@1
    return [expr {([clock milliseconds] - $start) / 1000.0}]
}

proc best {script} {
    set times {}
    for {set run 0} {$run < $::opt(-runs)} {incr run} {
        lappend times [uplevel 1 $script]
    }
    return [tcl::mathfunc::min {*}$times]
}

set mogrify [auto_execok mogrify]
puts "vekphoto -gray 1 -o DIR on 2 x 2 PNGs, $opt(-jobs) jobs, best of $opt(-runs)"
puts [format "%6s %8s %22s %22s %10s" files "names" "1 process: new, over" \
    "$opt(-jobs) at once: new, over" mogrify]
set out [file join $opt(-dir) out]
foreach count $opt(-counts) {
    set files [lrange $names 0 [expr {$count - 1}]]
    set row {}
    foreach jobs [list 1 $opt(-jobs)] {
        set fresh [best {
            file delete -force $out
            timed [list $opt(-tool) -j $jobs -gray 1 -o $out {*}$files]
        }]
        set over [best {timed [list $opt(-tool) -j $jobs -gray 1 -o $out {*}$files]}]
        lappend row [format "%8.2f s %8.2f s" $fresh $over]
    }
    set other "-"
    if {$mogrify ne ""} {
        file delete -force $out
        file mkdir $out
        set other [format "%8.2f s" [best {
            timed [list {*}$mogrify -path $out -colorspace gray {*}$files]
        }]]
    }
    puts [format "%6d %5d KB %22s %22s %10s" $count \
        [expr {[string length [join $files]] / 1024}] {*}$row $other]
}
file delete -force $out
exit 0
