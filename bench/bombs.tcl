# Tiny files that declare huge pictures or many scans, through the tool
# (-fit 800x600) and the viewer (File > Open): wall time, peak resident
# memory (GNU time's %M) and the exit status of each, with the limits on
# (the defaults) and, with -raised, with the limits lifted far enough that
# the file is decoded (which takes what the file asks for: run it on a
# machine with room). Beside them ImageMagick's convert, where installed.
# Prints figures; asserts nothing.
#   tclsh bench/bombs.tcl ?-dir DIR? ?-raised 0|1? ?-viewer 0|1?
# The files are made by tests/helpers/hostile.tcl into DIR (default
# build/bench-bombs).
set root [file dirname [file dirname [file normalize [info script]]]]
source [file join $root tests helpers hostile.tcl]
array set opt [list -dir [file join $root build bench-bombs] -raised 0 -viewer 1]
array set opt $argv
file mkdir $opt(-dir)

proc path {name} {
    return [file join $::opt(-dir) $name]
}

# name, what it is, its bytes.
set files [list \
    progressive-20000.jpg "progressive, declares 20000 x 20000" [::hostile::jpeg 20000 20000] \
    gray-45000.jpg "gray progressive, declares 45000 x 45000" \
        [::hostile::jpeg 45000 45000 -components 1] \
    scans-10000.jpg "10,000 scans at 4000 x 3000" [::hostile::jpeg 4000 3000 -scans 10000] \
    scans-1000.jpg "1,000 scans at 16000 x 16000" [::hostile::jpeg 16000 16000 -scans 1000] \
    scans-100.jpg "100 scans at 65500 x 65500" [::hostile::jpeg 65500 65500 -scans 100] \
    png-20000.png "PNG header, declares 20000 x 20000" [::hostile::png 20000 20000] \
]
foreach {name what bytes} $files {
    ::hostile::write [path $name] $bytes
}
# 2 GB of zeros named .png, sparse: no disk taken.
set zeros [path zeros-2g.png]
close [open $zeros w]
exec truncate -s 2G $zeros
lappend files zeros-2g.png "2 GB of zeros named .png" ""

set time [auto_execok /usr/bin/time]
if {$time eq ""} {
    puts "GNU time (/usr/bin/time, Debian: time) is not installed: no peak memory"
}
# The real ImageMagick, not a stand-in of that name: Debian's own name for
# it first, as another convert may come earlier on PATH.
set magick ""
foreach candidate {convert-im6.q16 /usr/bin/convert magick convert} {
    set program [lindex [auto_execok $candidate] 0]
    if {$program ne "" && ![catch {exec $program -version} version]
            && [string match *ImageMagick* $version]} {
        set magick $program
        puts "ImageMagick: $magick, [lindex [split $version \n] 0]"
        break
    }
}
if {$magick eq ""} {
    puts "ImageMagick's convert is not installed: no column for it (Debian: imagemagick)"
}

# Runs COMMAND; returns "seconds peak-MB status".
proc measure {command} {
    set report [path time.txt]
    set start [clock milliseconds]
    if {$::time ne ""} {
        set command [list {*}$::time -f %M -o $report {*}$command]
    }
    set status 0
    if {[catch {exec {*}$command 2>@1} out options]} {
        set code [dict get $options -errorcode]
        # The exit status, or the signal's name (SIGKILL) of a child killed.
        set status [lindex $code 2]
    }
    set seconds [expr {([clock milliseconds] - $start) / 1000.0}]
    set peak -
    if {$::time ne "" && ![catch {open $report} channel]} {
        set kilobytes [lindex [split [string trim [read $channel]] \n] end]
        close $channel
        if {[string is integer -strict $kilobytes]} {
            set peak [format %.0f [expr {$kilobytes / 1024.0}]]
        }
    }
    return [list [format %.2f $seconds] $peak $status [lindex [split $out \n] 0]]
}

set tool [file join $root tools vekphoto]
set viewer [file join $root tools view vekphoto-view]
set script [path open.tcl]
set channel [open $script w]
puts $channel {
    ::viewer::open_file $::env(VEK_BOMB)
    puts stderr $::viewer::status
    exit [expr {$::viewer::last_error ne ""}]
}
close $channel
set raised [list -max-pixels 0 -max-scans 0 -max-memory 0]

puts [format "%-42s %8s | %-22s | %-22s | %s" file size "tool: s, MB, exit" \
    "viewer: s, MB, exit" "convert: s, MB, exit"]
foreach {name what bytes} $files {
    set file [path $name]
    set row [format "%-42s %8s" $what [file size $file]]
    set tool_words [list sh $tool -fit 800x600]
    if {$opt(-raised)} {
        lappend tool_words {*}$raised
    }
    lassign [measure [list {*}$tool_words $file [path out.png]]] seconds peak status message
    append row [format " | %6s s %6s MB %3s" $seconds $peak $status]
    set messages [list "tool: $message"]
    if {$opt(-viewer)} {
        set ::env(VEK_BOMB) $file
        set viewer_words [list wish $viewer]
        if {$opt(-raised)} {
            lappend viewer_words {*}$raised
        }
        lassign [measure [list {*}$viewer_words -script $script]] seconds peak status message
        append row [format " | %6s s %6s MB %3s" $seconds $peak $status]
        lappend messages "viewer: $message"
    } else {
        append row [format " | %22s" -]
    }
    if {$magick ne ""} {
        lassign [measure [list $magick $file -resize 800x600 [path magick.png]]] \
            seconds peak status message
        append row [format " | %6s s %6s MB %3s" $seconds $peak $status]
        lappend messages "convert: $message"
    }
    puts $row
    foreach message $messages {
        if {![string match "*: " $message]} {
            puts "    $message"
        }
    }
}
file delete $zeros
