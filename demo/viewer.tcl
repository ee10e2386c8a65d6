#!/bin/sh
# VEKPhoto viewer: open an image, apply the operations, compare, undo, save. \
exec wish "$0" ${1+"$@"}
#
# Usage: wish demo/viewer.tcl ?-lib FILE? ?-script FILE? ?IMAGE?
#   -lib FILE     the libVEKPhoto.so to load (else $VEKPHOTO_LIB, the build
#                 next to this source tree, or the installed package)
#   -script FILE  once the window is up, run FILE in the viewer; it drives
#                 the viewer as a user would (set ::viewer::param(...),
#                 invoke the buttons, call ::viewer::open_file and
#                 ::viewer::save_file) and ends with exit. An error in it
#                 ends the viewer with status 1.
# Buttons for scripts: .controls.size.scale, .axes, .fixed (resize);
# .controls.rotate.r90, .r180, .r270; .controls.tone.gray, .bw;
# .controls.filter.apply; .controls.alpha.copy; .controls.colours.c2, .c16,
# .c256; .controls.view.fit, .actual, .out, .in (zoom); .controls.edit.undo,
# .revert. ::viewer::set_zoom fit|PERCENT and ::viewer::shown_size SIDE
# (before or after) for the zoom of the display.
package require Tk

namespace eval ::viewer {
    variable here [file dirname [file normalize [info script]]]
    # Loading the library and writing files, as the vekphoto tool does.
    source [file join [file dirname $here] tools lib shared.tcl]
    variable file ""
    variable undo {}
    variable undo_limit 20
    variable status ""
    variable last_error ""
    variable compare_original 0
    # The display's zoom: fit (shrink what is larger than its pane) or a
    # percentage. Operations always work on the full picture.
    variable zoom fit
    variable zoom_steps {25 50 100 200 400}
    variable param
    array set param {
        scale 50 scalex 150 scaley 100 width 320 height 240 bilinear 0
        filter {1 sharpen} filter_data 0
    }
    variable filters {{1 sharpen} {2 smooth} {3 edges across rows} {4 edges on the diagonal}
        {5 edges at the corners} {6 edges both ways}}
    variable save_formats {
        .png png .gif gif .ppm ppm .jpg jpeg .jpeg jpeg .tif tiff .tiff tiff .bmp bmp
    }
}

proc ::viewer::fail {message} {
    puts stderr "viewer: $message"
    exit 1
}

# The library: -lib FILE, $VEKPHOTO_LIB, the build of this source tree or
# the installed package.
proc ::viewer::load_library {file} {
    variable here
    if {[catch {::vekshared::load_library $file [file dirname $here]} message]} {
        fail $message
    }
    return $message
}

# --- The photos: view_original as opened, view_current (after), view_before
# (the one before the last operation) and the undo stack of snapshots.

proc ::viewer::snapshot {} {
    set copy [image create photo]
    ::VEK::imgcopy view_current $copy
    return $copy
}

proc ::viewer::show {} {
    variable compare_original
    variable undo
    variable file
    if {$compare_original || [llength $undo] == 0} {
        ::VEK::imgcopy view_original view_before
        set title Original
    } else {
        ::VEK::imgcopy [lindex $undo end] view_before
        set title Before
    }
    show_side before view_before $title
    show_side after view_current After
    wm title . "VEKPhoto viewer[expr {$file eq "" ? "" : " - [file tail $file]"}]"
    set state [expr {[llength $undo] > 0 ? "normal" : "disabled"}]
    .controls.edit.undo configure -state $state
    .menu.edit entryconfigure Undo -state $state
}

# The zoom percentage for PHOTO in CANVAS: the chosen one, or for fit the
# largest whole percentage up to 100 at which the photo fits the pane.
proc ::viewer::zoom_percent {photo canvas} {
    variable zoom
    if {$zoom ne "fit"} {
        return $zoom
    }
    set width [image width $photo]
    set height [image height $photo]
    if {$width == 0 || $height == 0} {
        return 100
    }
    set pane_width [winfo width $canvas]
    set pane_height [winfo height $canvas]
    if {$pane_width <= 1 || $pane_height <= 1} {
        set pane_width [$canvas cget -width]
        set pane_height [$canvas cget -height]
    }
    set percent [expr {min(100, 100 * $pane_width / $width, 100 * $pane_height / $height)}]
    # No side may round to 0 pixels, which Tk would not take.
    set side [expr {min($width, $height)}]
    return [expr {max(1, $percent, (50 + $side - 1) / $side)}]
}

# Shows PHOTO in its pane at the zoom, through a scaled copy made by the
# library unless the zoom is 100 %.
proc ::viewer::show_side {side photo title} {
    set canvas .views.$side.canvas
    set percent [zoom_percent $photo $canvas]
    set shown $photo
    if {$percent != 100} {
        set shown shown_$side
        ::VEK::imgcopy $photo $shown -scale $percent
    }
    $canvas itemconfigure picture -image $shown
    $canvas configure -scrollregion [list 0 0 [image width $shown] [image height $shown]]
    .views.$side configure -text "$title  [image width $photo] \u00d7 [image height $photo]\
        at $percent %"
}

proc ::viewer::set_zoom {value} {
    variable zoom
    set zoom $value
    show
}

# One zoom step in (1) or out (-1) from the zoom the after pane shows.
proc ::viewer::zoom_step {direction} {
    variable zoom_steps
    set now [zoom_percent view_current .views.after.canvas]
    set steps [expr {$direction > 0 ? $zoom_steps : [lreverse $zoom_steps]}]
    foreach step $steps {
        if {$direction > 0 ? $step > $now : $step < $now} {
            set_zoom $step
            return
        }
    }
}

# The size of the picture that pane SIDE (before or after) displays.
proc ::viewer::shown_size {side} {
    set shown [.views.$side.canvas itemcget picture -image]
    return [list [image width $shown] [image height $shown]]
}

# A pane that changes size shows the picture fitted anew.
proc ::viewer::pane_resized {} {
    variable zoom
    variable refit_pending
    if {$zoom eq "fit" && ![info exists refit_pending]} {
        set refit_pending [after idle {unset ::viewer::refit_pending; ::viewer::show}]
    }
}

proc ::viewer::report {message {error 0}} {
    variable status
    variable last_error
    set status $message
    if {$error} {
        set last_error $message
        .status configure -foreground #a00000
    } else {
        .status configure -foreground black
    }
}

proc ::viewer::open_file {path} {
    variable file
    variable undo
    if {[catch {image create photo -file $path} photo]} {
        report "cannot open $path: $photo" 1
        return 0
    }
    ::VEK::imgcopy $photo view_original
    ::VEK::imgcopy $photo view_current
    image delete $photo
    foreach snap $undo {
        image delete $snap
    }
    set undo {}
    set file $path
    report "opened [file tail $path]"
    show
    return 1
}

# Saves the current picture. It is written beside PATH and renamed, so that
# a failed save leaves an existing file as it was.
proc ::viewer::save_file {path} {
    variable save_formats
    set extension [string tolower [file extension $path]]
    if {![dict exists $save_formats $extension]} {
        report "cannot save [file tail $path]: name it with one of the extensions\
            [join [dict keys $save_formats] {, }]" 1
        return 0
    }
    if {[file isdirectory $path]} {
        report "cannot save [file tail $path]: it is a folder" 1
        return 0
    }
    set format [dict get $save_formats $extension]
    if {[catch {::vekshared::photo_bytes view_current $format $path} bytes]
            || [catch {::vekshared::write_file $path $bytes} bytes]} {
        if {$bytes eq "too many colors"} {
            set bytes [gif_advice]
        }
        report "cannot save [file tail $path]: $bytes" 1
        return 0
    }
    report "saved [file tail $path]"
    return 1
}

# What makes the current picture fit a GIF, which Tk writes with at most 255
# colours (one of the 256 entries is kept for transparency): the 256-colour
# reduction, unless the picture uses every colour of that palette.
proc ::viewer::gif_advice {} {
    set copy [snapshot]
    ::VEK::imgcolorreduce $copy 8
    set fits [expr {![catch {$copy data -format gif}]}]
    image delete $copy
    if {$fits} {
        return "a GIF holds at most 256 colours: reduce to 256 colours first"
    }
    return "a GIF written by Tk holds at most 255 colours, and this picture has 256 even\
        reduced to 256 colours: reduce to 16 colours, or save as PNG"
}

# Runs one operation on the current picture, keeping a snapshot for undo.
# SCRIPT is run with the current photo's name appended.
proc ::viewer::run_operation {label script} {
    variable undo
    variable undo_limit
    if {[image width view_current] == 0 && [image height view_current] == 0} {
        report "open an image first" 1
        return 0
    }
    set snap [snapshot]
    if {[catch {{*}$script view_current} message]} {
        # A refused operation keeps the stages before it: go back entirely.
        ::VEK::imgcopy $snap view_current
        image delete $snap
        report "$label: [expr {$message eq "" ? "refused (too large or out of memory)" : $message}]" 1
        return 0
    }
    lappend undo $snap
    if {[llength $undo] > $undo_limit} {
        image delete [lindex $undo 0]
        set undo [lrange $undo 1 end]
    }
    report "$label  ->  [image width view_current] \u00d7 [image height view_current]"
    show
    return 1
}

proc ::viewer::transform {words} {
    return [run_operation "imgtransform $words" [list transform_photo $words]]
}

proc ::viewer::transform_photo {words photo} {
    ::VEK::imgtransform $photo {*}$words
}

proc ::viewer::algo {} {
    variable param
    return [expr {$param(bilinear) ? {-algo 2} : {}}]
}

proc ::viewer::resize {kind} {
    variable param
    switch -- $kind {
        scale { set words [list -scale $param(scale)] }
        axes  { set words [list -scalex $param(scalex) -scaley $param(scaley)] }
        fixed { set words [list -width $param(width) -height $param(height)] }
    }
    return [transform [concat $words [algo]]]
}

proc ::viewer::filter {} {
    variable param
    return [transform [list -filter [lindex $param(filter) 0] -filter_data $param(filter_data)]]
}

proc ::viewer::reduce {bpp} {
    return [run_operation "imgcolorreduce $bpp" [list reduce_photo $bpp]]
}

proc ::viewer::reduce_photo {bpp photo} {
    ::VEK::imgcolorreduce $photo $bpp
}

# Filter NUMBER with the -filter_data of the panel.
proc ::viewer::filter_number {number} {
    variable param
    variable filters
    set param(filter) [lsearch -inline -index 0 $filters $number]
    return [filter]
}

proc ::viewer::copy_alpha_from {path} {
    if {[catch {image create photo -file $path} mask]} {
        report "cannot open $path: $mask" 1
        return 0
    }
    set done [run_operation "imgcopyalpha [file tail $path]" [list ::VEK::imgcopyalpha $mask]]
    image delete $mask
    return $done
}

proc ::viewer::undo {} {
    variable undo
    if {[llength $undo] == 0} {
        return 0
    }
    set snap [lindex $undo end]
    set undo [lrange $undo 0 end-1]
    ::VEK::imgcopy $snap view_current
    image delete $snap
    report "undone"
    show
    return 1
}

proc ::viewer::revert {} {
    if {[image width view_original] == 0} {
        return 0
    }
    return [run_operation "back to the original" [list ::VEK::imgcopy view_original]]
}

# The window as a picture, through the Img extension's window format.
proc ::viewer::screenshot {path} {
    if {[catch {package require img::window}]} {
        error "a screenshot needs the Img extension (Debian: libtk-img)"
    }
    update
    set shot [image create photo -format window -data .]
    $shot write $path -format png
    image delete $shot
}

proc ::viewer::choose_open {} {
    set path [tk_getOpenFile -parent . -filetypes {
        {Images {.png .gif .ppm .pgm .jpg .jpeg .tif .tiff .bmp}} {{All files} *}}]
    if {$path ne ""} {
        open_file $path
    }
}

proc ::viewer::choose_save {} {
    variable file
    set path [tk_getSaveFile -parent . -initialfile [file rootname [file tail $file]]-vek.png \
        -filetypes {{PNG .png} {GIF .gif} {PPM .ppm} {JPEG .jpg} {TIFF .tif} {BMP .bmp}}]
    if {$path ne ""} {
        save_file $path
    }
}

proc ::viewer::choose_alpha {} {
    set path [tk_getOpenFile -parent . -title "Alpha from (same size)" \
        -filetypes {{Images {.png .gif}} {{All files} *}}]
    if {$path ne ""} {
        copy_alpha_from $path
    }
}

# --- The window.

proc ::viewer::entry_row {parent name label variable} {
    ttk::label $parent.l$name -text $label
    ttk::entry $parent.e$name -textvariable $variable -width 6
    grid $parent.l$name $parent.e$name -sticky w -padx 2 -pady 1
}

proc ::viewer::build {} {
    variable filters
    option add *tearOff 0
    menu .menu
    . configure -menu .menu
    menu .menu.file
    .menu add cascade -label File -menu .menu.file
    .menu.file add command -label "Open..." -accelerator Ctrl+O -command ::viewer::choose_open
    .menu.file add command -label "Save as..." -accelerator Ctrl+S -command ::viewer::choose_save
    .menu.file add separator
    .menu.file add command -label Quit -command {exit 0}
    menu .menu.edit
    .menu add cascade -label Edit -menu .menu.edit
    .menu.edit add command -label Undo -accelerator Ctrl+Z -command ::viewer::undo
    .menu.edit add command -label "Back to the original" -command ::viewer::revert
    .menu.edit add checkbutton -label "Compare with the original" \
        -variable ::viewer::compare_original -command ::viewer::show
    menu .menu.ops
    .menu add cascade -label Operations -menu .menu.ops
    .menu.ops add command -label "Scale by percent" -command {::viewer::resize scale}
    .menu.ops add command -label "Scale width and height" -command {::viewer::resize axes}
    .menu.ops add command -label "Resize to width x height" -command {::viewer::resize fixed}
    .menu.ops add checkbutton -label "Bilinear (-algo 2)" -variable ::viewer::param(bilinear)
    .menu.ops add separator
    foreach angle {90 180 270} {
        .menu.ops add command -label "Rotate $angle" -command [list ::viewer::transform [list -rotate $angle]]
    }
    .menu.ops add separator
    .menu.ops add command -label Gray -command {::viewer::transform {-gray 1}}
    .menu.ops add command -label "Black and white" -command {::viewer::transform {-bw 1}}
    .menu.ops add separator
    foreach entry $filters {
        .menu.ops add command -label "Filter [lindex $entry 0]: [lrange $entry 1 end]" \
            -command [list ::viewer::filter_number [lindex $entry 0]]
    }
    .menu.ops add separator
    .menu.ops add command -label "Copy alpha from..." -command ::viewer::choose_alpha
    foreach {bpp colours} {1 2 4 16 8 256} {
        .menu.ops add command -label "Reduce to $colours colours" -command [list ::viewer::reduce $bpp]
    }
    menu .menu.view
    .menu add cascade -label View -menu .menu.view
    .menu.view add radiobutton -label "Zoom to fit" -accelerator Ctrl+0 \
        -variable ::viewer::zoom -value fit -command ::viewer::show
    foreach percent $::viewer::zoom_steps {
        .menu.view add radiobutton -label "$percent %" -variable ::viewer::zoom \
            -value $percent -command ::viewer::show
    }
    .menu.view add separator
    .menu.view add command -label "Zoom in" -accelerator Ctrl++ -command {::viewer::zoom_step 1}
    .menu.view add command -label "Zoom out" -accelerator Ctrl+- -command {::viewer::zoom_step -1}
    bind . <Control-Key-0> {::viewer::set_zoom fit}
    bind . <Control-plus> {::viewer::zoom_step 1}
    bind . <Control-equal> {::viewer::zoom_step 1}
    bind . <Control-minus> {::viewer::zoom_step -1}
    bind . <Control-o> ::viewer::choose_open
    bind . <Control-s> ::viewer::choose_save
    bind . <Control-z> ::viewer::undo

    ttk::frame .controls -padding 4
    set f [ttk::labelframe .controls.size -text Size -padding 4]
    entry_row $f scale "-scale %" ::viewer::param(scale)
    ttk::button $f.scale -text "Scale" -command {::viewer::resize scale}
    grid $f.scale - -sticky ew
    entry_row $f scalex "-scalex %" ::viewer::param(scalex)
    entry_row $f scaley "-scaley %" ::viewer::param(scaley)
    ttk::button $f.axes -text "Scale axes" -command {::viewer::resize axes}
    grid $f.axes - -sticky ew
    entry_row $f width "-width" ::viewer::param(width)
    entry_row $f height "-height" ::viewer::param(height)
    ttk::button $f.fixed -text "Resize" -command {::viewer::resize fixed}
    grid $f.fixed - -sticky ew
    ttk::checkbutton $f.bilinear -text "bilinear (-algo 2)" -variable ::viewer::param(bilinear)
    grid $f.bilinear - -sticky w

    set f [ttk::labelframe .controls.rotate -text Rotate -padding 4]
    foreach angle {90 180 270} {
        ttk::button $f.r$angle -text $angle\u00b0 -width 5 \
            -command [list ::viewer::transform [list -rotate $angle]]
    }
    grid $f.r90 $f.r180 $f.r270 -padx 1

    set f [ttk::labelframe .controls.tone -text Tone -padding 4]
    ttk::button $f.gray -text Gray -command {::viewer::transform {-gray 1}}
    ttk::button $f.bw -text "Black & white" -command {::viewer::transform {-bw 1}}
    grid $f.gray $f.bw -padx 1

    set f [ttk::labelframe .controls.filter -text Filter -padding 4]
    ttk::combobox $f.number -textvariable ::viewer::param(filter) -values $filters \
        -state readonly -width 20
    grid $f.number - -sticky ew
    entry_row $f data "-filter_data" ::viewer::param(filter_data)
    ttk::button $f.apply -text "Apply filter" -command ::viewer::filter
    grid $f.apply - -sticky ew

    set f [ttk::labelframe .controls.alpha -text Alpha -padding 4]
    ttk::button $f.copy -text "Copy alpha from..." -command ::viewer::choose_alpha
    grid $f.copy -sticky ew

    set f [ttk::labelframe .controls.colours -text Colours -padding 4]
    foreach {bpp colours} {1 2 4 16 8 256} {
        ttk::button $f.c$colours -text $colours -width 5 -command [list ::viewer::reduce $bpp]
    }
    grid $f.c2 $f.c16 $f.c256 -padx 1

    set f [ttk::labelframe .controls.view -text Zoom -padding 4]
    ttk::button $f.fit -text Fit -width 4 -command {::viewer::set_zoom fit}
    ttk::button $f.actual -text 1:1 -width 4 -command {::viewer::set_zoom 100}
    ttk::button $f.out -text \u2212 -width 3 -command {::viewer::zoom_step -1}
    ttk::button $f.in -text + -width 3 -command {::viewer::zoom_step 1}
    grid $f.fit $f.actual $f.out $f.in -padx 1

    set f [ttk::frame .controls.edit -padding {0 6 0 0}]
    ttk::button $f.undo -text Undo -command ::viewer::undo
    ttk::button $f.revert -text Original -command ::viewer::revert
    grid $f.undo $f.revert -padx 1

    foreach part {size rotate tone filter alpha colours view edit} {
        pack .controls.$part -fill x -pady 2
    }

    ttk::frame .views
    foreach {side photo} {before view_before after view_current} {
        set frame [ttk::labelframe .views.$side -text $side -padding 2]
        canvas $frame.canvas -width 360 -height 300 -background #c8c8c8 -highlightthickness 0 \
            -xscrollcommand [list $frame.x set] -yscrollcommand [list $frame.y set]
        ttk::scrollbar $frame.x -orient horizontal -command [list $frame.canvas xview]
        ttk::scrollbar $frame.y -orient vertical -command [list $frame.canvas yview]
        $frame.canvas create image 0 0 -anchor nw -image $photo -tags picture
        bind $frame.canvas <Configure> ::viewer::pane_resized
        grid $frame.canvas $frame.y -sticky nsew
        grid $frame.x -sticky ew
        grid rowconfigure $frame 0 -weight 1
        grid columnconfigure $frame 0 -weight 1
        pack $frame -side left -fill both -expand 1 -padx 2
    }
    ttk::label .status -textvariable ::viewer::status -anchor w -padding {6 2}
    pack .status -side bottom -fill x
    pack .controls -side left -fill y
    pack .views -side left -fill both -expand 1
}

proc ::viewer::main {argv} {
    set lib ""
    set script ""
    set image ""
    while {[llength $argv] > 0} {
        set argv [lassign $argv word]
        switch -- $word {
            -lib { set argv [lassign $argv lib] }
            -script { set argv [lassign $argv script] }
            default {
                if {$image ne "" || [string match -* $word]} {
                    fail "usage: viewer.tcl ?-lib FILE? ?-script FILE? ?IMAGE?"
                }
                set image $word
            }
        }
    }
    load_library $lib
    # JPEG, TIFF, BMP and more when the Img extension is installed.
    catch {package require Img}
    foreach name {view_original view_before view_current shown_before shown_after} {
        image create photo $name
    }
    build
    show
    report "open an image (File > Open)"
    if {$image ne "" && ![open_file $image]} {
        puts stderr "viewer: $::viewer::status"
    }
    if {$script ne ""} {
        # A timer, not an idle callback: Tk maps the window from an idle
        # callback that first runs every other one.
        after 0 [list ::viewer::run_script $script]
    }
}

proc ::viewer::run_script {path} {
    if {![winfo ismapped .]} {
        tkwait visibility .
    }
    update
    if {[catch {uplevel #0 [list source $path]} message options]} {
        puts stderr [dict get $options -errorinfo]
        exit 1
    }
}

::viewer::main $argv
