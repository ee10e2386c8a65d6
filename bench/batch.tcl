# The tool on a batch of camera-sized JPEGs, as a photographer runs it:
# wall time on one process and on every core, and the quality of the
# thumbnails (PSNR against an exact box average of the decoded source),
# beside vipsthumbnail where it is installed. Prints figures; asserts
# nothing.
#   tclsh bench/batch.tcl ?-files N? ?-jobs N? ?-runs N? ?-dir DIR? ?-fit WxH?
# Each time is the best of -runs runs (the machine may be shared).
# (VEKPHOTO_LIB and VEKBENCH_LIB name the library and the bench helper, as
# for bench.tcl; scripts/bench.sh -batch sets them.) The pictures are made
# once into DIR/in (4000 × 3000 and 3000 × 4000 in turn) and kept there.
package require Tk
wm withdraw .
package require Img
load $env(VEKPHOTO_LIB)
load $env(VEKBENCH_LIB)

set root [file dirname [file dirname [file normalize [info script]]]]
array set opt [list -files 24 -jobs [exec nproc] -runs 3 -dir [file join $root build bench-batch] \
    -fit 800x600]
array set opt $argv
set in [file join $opt(-dir) in]
file mkdir $in

set inputs {}
for {set i 0} {$i < $opt(-files)} {incr i} {
    set file [file join $in [format photo%03d.jpg $i]]
    if {![file exists $file]} {
        image create photo picture
        lassign [expr {$i % 2 ? {3000 4000} : {4000 3000}}] w h
        vekbench::camera picture $w $h [expr {$i + 1}]
        picture write $file -format {jpeg -quality 90}
        image delete picture
        puts stderr "made $file"
    }
    lappend inputs $file
}

set tool [file join $root tools vekphoto]
set env(VEKPHOTO_TCLSH) [info nameofexecutable]
set box "$opt(-fit)>"
set vips [auto_execok vipsthumbnail]

# The best wall time in seconds of -runs runs of SCRIPT, with CLEAN run
# before each.
proc best {clean script} {
    set times {}
    for {set run 0} {$run < $::opt(-runs)} {incr run} {
        uplevel 1 $clean
        lappend times [uplevel 1 $script]
    }
    return [tcl::mathfunc::min {*}$times]
}

# Runs COMMAND (a list) and returns its wall time in seconds.
proc timed {command} {
    set start [clock milliseconds]
    exec {*}$command 2>@1
    return [expr {([clock milliseconds] - $start) / 1000.0}]
}

# The batch split into JOBS parts, each run by COMMAND (a list to which the
# files are appended) at once; the wall time of all.
proc timed_parallel {jobs command files} {
    set parts {}
    for {set j 0} {$j < $jobs} {incr j} {
        lappend parts {}
    }
    set n 0
    foreach file $files {
        lset parts [expr {$n % $jobs}] [concat [lindex $parts [expr {$n % $jobs}]] [list $file]]
        incr n
    }
    set start [clock milliseconds]
    set channels {}
    foreach part $parts {
        if {[llength $part] > 0} {
            lappend channels [open |[concat $command $part [list 2>@stderr]] r]
        }
    }
    foreach channel $channels {
        read $channel
        close $channel
    }
    return [expr {([clock milliseconds] - $start) / 1000.0}]
}

# Mean and least PSNR of the thumbnails in FOLDER (named after the inputs,
# with EXTENSION) against the exact box average of their sources.
proc quality {folder extension} {
    set values {}
    foreach input $::inputs {
        set name [file rootname [file tail $input]]$extension
        image create photo source -file $input
        image create photo thumbnail -file [file join $folder $name]
        image create photo reference
        vekbench::box_average source reference [image width thumbnail] [image height thumbnail]
        lappend values [vekbench::psnr reference thumbnail]
        image delete source thumbnail reference
    }
    set mean [expr {[tcl::mathop::+ {*}$values] / [llength $values]}]
    return [format "%.1f dB (min %.1f)" $mean [tcl::mathfunc::min {*}$values]]
}

puts "$opt(-files) JPEGs of 12 MP, -fit '$box', $opt(-jobs) jobs, best of $opt(-runs) runs"
puts [format "%-44s %10s %12s %s" method "1 process" "$opt(-jobs) at once" "PSNR vs box average"]
set rows {
    "vekphoto -resample nearest" {-resample nearest}
    "vekphoto -resample bilinear" {-resample bilinear}
    "vekphoto (average, the default)" {}
}
foreach {name words} $rows {
    set out [file join $opt(-dir) out]
    set one [best {file delete -force $out} {
        timed [list $tool -j 1 -fit $box {*}$words -o $out {*}$inputs]
    }]
    set all [best {file delete -force $out} {
        timed [list $tool -j $opt(-jobs) -fit $box {*}$words -o $out {*}$inputs]
    }]
    file delete -force $out
    # The quality on lossless results, so that JPEG's own loss does not count.
    exec $tool -j $opt(-jobs) -fit $box {*}$words -format png -o $out {*}$inputs 2>@stderr
    puts [format "%-44s %8.2f s %10.2f s %s" $name $one $all [quality $out .png]]
}
if {$vips ne ""} {
    set out [file join $opt(-dir) vips]
    set clean {
        file delete -force $out
        file mkdir $out
    }
    set one [best $clean {timed [list {*}$vips -s $box -o $out/%s.jpg {*}$inputs]}]
    set all [best $clean {
        timed_parallel $opt(-jobs) [list {*}$vips -s $box -o $out/%s.jpg] $inputs
    }]
    exec {*}$vips -s $box -o $out/%s.png {*}$inputs 2>@stderr
    puts [format "%-44s %8.2f s %10.2f s %s" "vipsthumbnail -s" $one $all [quality $out .png]]
} else {
    puts "vipsthumbnail is not installed (Debian: libvips-tools): no comparison"
}
exit 0
