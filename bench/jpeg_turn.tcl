# The tool's -rotate 90 of a camera-sized JPEG (24 MP, made once at
# quality 95): the turn on the coded blocks against the re-encodes it
# replaced (Img's default quality 75, which the tool used before, and the
# input's own quality) and jpegtran where installed. Prints wall time,
# output size and PSNR against the exact turn of the decoded input; then
# the size of its -gray 1 result, one component, against the three that
# Img writes at the same quality. Asserts nothing.
#   VEKPHOTO_LIB=build/libVEKPhoto.so VEKBENCH_LIB=build/bench/libvekbench.so \
#     tests/with-display.sh tclsh bench/jpeg_turn.tcl ?-runs N? ?-dir DIR? ?-size WxH?
# Each time is the best of -runs runs (the machine may be shared).
package require Tk
wm withdraw .
package require Img
load $env(VEKPHOTO_LIB)
load $env(VEKBENCH_LIB)

set root [file dirname [file dirname [file normalize [info script]]]]
array set opt [list -runs 3 -dir [file join $root build bench-jpeg] -size 6000x4000]
array set opt $argv
lassign [split $opt(-size) x] width height
file mkdir $opt(-dir)
set input [file join $opt(-dir) camera-$opt(-size).jpg]
if {![file exists $input]} {
    image create photo picture
    vekbench::camera picture $width $height 1
    picture write $input -format {jpeg -quality 95}
    image delete picture
    puts stderr "made $input"
}

set tool [file join $root tools vekphoto]
set env(VEKPHOTO_TCLSH) [info nameofexecutable]
set output [file join $opt(-dir) turned.jpg]

# The best wall time in seconds of -runs runs of COMMAND (a list).
proc best {command} {
    set times {}
    for {set run 0} {$run < $::opt(-runs)} {incr run} {
        file delete $::output
        set start [clock milliseconds]
        exec {*}$command 2>@stderr
        lappend times [expr {([clock milliseconds] - $start) / 1000.0}]
    }
    return [tcl::mathfunc::min {*}$times]
}

image create photo exact -file $input
::VEK::imgtransform exact -rotate 90

proc row {name command} {
    set seconds [best $command]
    image create photo got -file $::output
    set psnr [vekbench::psnr exact got]
    image delete got
    puts [format "%-36s %8.2f s %9.2f MB %9s dB" $name $seconds \
        [expr {[file size $::output] / 1e6}] \
        [expr {$psnr eq "inf" || $psnr > 99 ? "exact" : [format %.1f $psnr]}]]
}

puts "-rotate 90 of a $opt(-size) JPEG of quality 95 ([format %.2f [expr {[file size $input] / 1e6}]] MB),\
    best of $opt(-runs) runs"
puts [format "%-36s %10s %12s %12s" method time size "PSNR vs exact turn"]
row "before: re-encoded at 75 (Img's)" [list $tool -rotate 90 -quality 75 $input $output]
row "re-encoded at 95 (the input's)" [list $tool -rotate 90 -quality 95 $input $output]
row "after: vekphoto (coded blocks)" [list $tool -rotate 90 $input $output]
if {[auto_execok jpegtran] ne ""} {
    row "jpegtran -rotate 90 -optimize" \
        [list jpegtran -rotate 90 -optimize -copy all -outfile $output $input]
} else {
    puts "jpegtran is not installed (Debian: libjpeg-turbo-progs): no comparison"
}

set gray [file join $opt(-dir) gray.jpg]
exec $tool -gray 1 $input $gray 2>@stderr
image create photo picture -file $gray
set three [file join $opt(-dir) gray-img.jpg]
picture write $three -format {jpeg -quality 95}
image delete picture
puts [format "-gray 1 at quality 95: %.2f MB as one component, %.2f MB as Img's three" \
    [expr {[file size $gray] / 1e6}] [expr {[file size $three] / 1e6}]]
exit 0
