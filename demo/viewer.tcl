#!/bin/sh
# VEKPhoto viewer: open an image, apply the operations, compare, undo, save. \
exec wish "$0" ${1+"$@"}
#
# Usage: wish demo/viewer.tcl ?-lib FILE? ?-max-pixels N? ?-max-scans N?
#                             ?-max-memory N? ?-script FILE? ?IMAGE?
#   -lib FILE     the libVEKPhoto.so to load (else $VEKPHOTO_LIB, the build
#                 next to this source tree, or the installed package)
#   -max-pixels N, -max-scans N, -max-memory N
#                 the limits on a file that is opened, as the vekphoto
#                 tool's (VEKPHOTO_MAX_PIXELS, ...; see vekphoto(1))
#   -script FILE  once the window is up, run FILE in the viewer; it drives
#                 the viewer as a user would (set ::viewer::param(...),
#                 invoke the buttons, call ::viewer::open_file and
#                 ::viewer::save_file) and ends with exit. An error in it
#                 ends the viewer with status 1.
# Buttons for scripts: .controls.size.scale, .axes, .fixed (resize);
# .controls.rotate.r90, .r180, .r270; .controls.tone.gray, .bw;
# .controls.filter.apply; .controls.alpha.copy; .controls.colours.c2, .c16,
# .c256; .controls.view.fit, .actual, .out, .in (zoom); .controls.edit.undo,
# .redo, .revert. ::viewer::set_zoom fit|PERCENT and ::viewer::shown_size
# SIDE (before or after) for the zoom of the display; ::viewer::quit as the
# Quit menu entry; ::viewer::pixel, the readout under the pointer.
# ::viewer::current and ::viewer::original name the photos of the current
# picture and of the one opened; an action replaces them, never changes them.
# A script answers the questions and file dialogs beforehand: each takes
# the first word of ::viewer::answers (yes, no or cancel for a question, a
# path or "" for a file dialog) instead of showing itself, and its text is
# appended to ::viewer::asked. One left without an answer is an error. An
# error that would show a dialog (a file that cannot be opened or saved)
# is appended to ::viewer::told instead.
# A save is checked as the vekphoto tool's writes are: the picture is
# encoded in memory and written beside the file, and renamed over it only
# once every byte is on disk, so a full disk or a file size limit is
# reported and an existing file stays as it was. Tk writes at most 255
# colours into a GIF: the advice on a failed GIF save says what works.
package require Tk

namespace eval ::viewer {
    variable here [file dirname [file normalize [info script]]]
    # Loading the library, writing files and the limits on what a file may
    # cost, as the vekphoto tool does.
    source [file join [file dirname $here] tools lib shared.tcl]
    source [file join [file dirname $here] tools lib limits.tcl]
    variable limits {}
    variable file ""
    # The photos of the picture as opened and of the current one. An action
    # makes new photos and changes none in place, so that it can take them
    # or drop them whole: a photo named here or in the history never changes.
    variable original ""
    variable current ""
    # The history: lists of {photo state} from the oldest step to the
    # newest. state numbers what the picture was then, so that the changes
    # since the last save are known after any undo or redo.
    variable undo {}
    variable redo {}
    variable state 0
    variable states 0
    variable saved_state 0
    # What the snapshots of both lists may take together, as Tk holds them
    # (4 bytes a pixel); the oldest steps go first, the last one stays.
    variable undo_budget [expr {256 * 1024 * 1024}]
    # What the window last showed whole (see settle): the values of
    # settled_vars, which an action that fails goes back to.
    variable settled {}
    variable settled_vars {original current undo redo state saved_state file zoom compare_original}
    variable answers {}
    variable asked {}
    # The error messages a script's run showed instead of a dialog.
    variable told {}
    variable scripted 0
    variable pixel ""
    # What each pane's scaled copy shows: {photo percent}, or "".
    variable preview
    array set preview {before {} after {}}
    # Why the tool's averaging helper could not be loaded ("" when it is),
    # and whether the status line has said so.
    variable helper_problem ""
    variable helper_noted 0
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

# --- The photos: the original as opened, the current one (after) and the
# snapshots of the history; the before pane shows the newest undo snapshot
# itself, or the original.

# A new photo with the pixels of PHOTO (the current one by default); an
# error, and no photo left, when memory runs out.
proc ::viewer::snapshot {{photo ""}} {
    if {$photo eq ""} {
        set photo $::viewer::current
    }
    set copy [image create photo]
    if {[catch {::VEK::imgcopy $photo $copy} message options]} {
        image delete $copy
        return -options $options $message
    }
    return $copy
}

# The last part of the name PATH, as the user gave it (Tcl 8's file tail
# reads a leading ~ as a user's home folder).
proc ::viewer::file_tail {path} {
    return [::vekshared::shown [file tail [::vekshared::literal $path]]]
}

# A library or Tk error in plain words: the library says nothing when
# memory runs out, Tk that it has no "free memory for image buffer".
proc ::viewer::plain {message} {
    if {$message eq "" || [string match "not enough free memory*" $message]} {
        return "not enough memory"
    }
    return $message
}

# The values of settled_vars as they are now.
proc ::viewer::capture {} {
    variable settled_vars
    set values {}
    foreach name $settled_vars {
        dict set values $name [set ::viewer::$name]
    }
    return $values
}

# The photos that the captured VALUES hold.
proc ::viewer::photos_of {values} {
    set photos [list [dict get $values original] [dict get $values current]]
    foreach step [concat [dict get $values undo] [dict get $values redo]] {
        lappend photos [lindex $step 0]
    }
    return $photos
}

# Shows what an action has set up (its photos, history, zoom) and makes it
# the settled state, deleting the photos that it no longer holds. Where it
# cannot be shown (a preview without memory), everything goes back to the
# last settled state and the action's new photos are deleted; returns ""
# or why, in words. So an action is done whole or not at all.
proc ::viewer::settle {} {
    variable settled
    variable preview
    set now [capture]
    if {[catch {show} message]} {
        dict for {name value} $settled {
            set ::viewer::$name $value
        }
        # A preview that failed half made is no preview of anything.
        array set preview {before {} after {}}
        catch {show}
        set keep [photos_of $settled]
        foreach photo [photos_of $now] {
            if {$photo ni $keep} {
                catch {image delete $photo}
            }
        }
        return "[plain $message] to show it"
    }
    set keep [photos_of $now]
    foreach photo [photos_of $settled] {
        if {$photo ni $keep} {
            image delete $photo
        }
    }
    keep_budget
    set settled [capture]
    return ""
}

proc ::viewer::show {} {
    variable compare_original
    variable undo
    variable redo
    variable file
    variable original
    variable current
    if {$compare_original || [llength $undo] == 0} {
        show_side before $original Original
    } else {
        show_side before [lindex $undo end 0] Before
    }
    show_side after $current After
    set title "VEKPhoto viewer"
    if {$file ne ""} {
        append title " - [file_tail $file][expr {[modified] ? " *" : ""}]"
    }
    wm title . $title
    foreach {list button entry} {undo undo Undo redo redo Redo} {
        set enabled [expr {[llength [set $list]] > 0 ? "normal" : "disabled"}]
        .controls.edit.$button configure -state $enabled
        .menu.edit entryconfigure $entry -state $enabled
    }
}

# Whether the picture differs from what was opened or last saved.
proc ::viewer::modified {} {
    variable state
    variable saved_state
    return [expr {$state != $saved_state}]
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

# Shows PHOTO in its pane at the zoom, through a scaled copy unless the
# zoom is 100 %: enlarged by the nearest pixel, so that each pixel is a
# square, and shrunk by averaging (shrink), which shows no pattern that is
# not in the picture. A scaled copy is made once for a photo and zoom (a
# photo of the viewer never changes): after an operation the before pane
# takes the after pane's.
proc ::viewer::show_side {side photo title} {
    variable source
    variable preview
    set canvas .views.$side.canvas
    set percent [zoom_percent $photo $canvas]
    set shown $photo
    set key [list $photo $percent]
    if {$percent != 100} {
        set shown shown_$side
        set other shown_[other_side $side]
        if {$preview($side) ne $key} {
            # A copy that fails half made shows nothing that a key names.
            set preview($side) {}
            if {$preview([other_side $side]) eq $key} {
                ::VEK::imgcopy $other $shown
            } elseif {$percent > 100} {
                ::VEK::imgcopy $photo $shown -scale $percent
            } else {
                # The sides the library's -scale would give.
                shrink $photo $shown [expr {([image width $photo] * $percent + 50) / 100}] \
                    [expr {([image height $photo] * $percent + 50) / 100}]
            }
            set preview($side) $key
        }
    }
    set source($side) $photo
    $canvas itemconfigure picture -image $shown
    $canvas configure -scrollregion [list 0 0 [image width $shown] [image height $shown]]
    .views.$side configure -text "$title  [image width $photo] \u00d7 [image height $photo]\
        at $percent %"
}

# Makes TARGET SOURCE shrunk to WIDTH x HEIGHT: the exact area average of
# the tool's helper, or where it could not be loaded the library's own
# approximation (shrink_photo), which the status line says once.
proc ::viewer::shrink {source target width height} {
    variable helper_problem
    variable helper_noted
    if {$helper_problem eq ""} {
        ::VEK::imgcopy $source $target
        ::vekphoto::area_average $target $width $height
        return
    }
    shrink_photo $source $target $width $height
    if {!$helper_noted} {
        set helper_noted 1
        variable status
        report "$status (below 100 % the preview is smoothed, not averaged: $helper_problem)"
    }
}

# Makes TARGET a WIDTH x HEIGHT copy of SOURCE that averages rather than
# samples, from the library's operations alone: 50 % bilinear steps, each
# but the last followed by the smooth filter, down to within 2x of the
# size, then one bilinear step. SOURCE does not change. Sides that would
# grow are resized bilinearly.
# A 50 % bilinear step averages each pair of neighbours, which is all the
# smoothing the step itself needs; the smooth filter after it spreads that
# average over the pair before the next step halves again, so that little
# of a pattern finer than the result's pixels survives as moire.
proc ::viewer::shrink_photo {source target width height} {
    if {$width < 1 || $height < 1} {
        error "cannot shrink to $width x $height pixels"
    }
    set from_width [image width $source]
    set from_height [image height $source]
    set from $source
    while {$from_width >= 2 * $width || $from_height >= 2 * $height} {
        set percent_x [expr {$from_width >= 2 * $width ? 50 : 100}]
        set percent_y [expr {$from_height >= 2 * $height ? 50 : 100}]
        # The library's rounding: halves up.
        set from_width [expr {($from_width * $percent_x + 50) / 100}]
        set from_height [expr {($from_height * $percent_y + 50) / 100}]
        set words [list -scalex $percent_x -scaley $percent_y -algo 2]
        if {$from_width != $width || $from_height != $height} {
            lappend words -filter 2
        }
        if {$from eq $source} {
            ::VEK::imgcopy $source $target {*}$words
            set from $target
        } else {
            ::VEK::imgtransform $target {*}$words
        }
    }
    if {$from_width != $width || $from_height != $height} {
        set words [list -width $width -height $height -algo 2]
        if {$from eq $source} {
            ::VEK::imgcopy $source $target {*}$words
        } else {
            ::VEK::imgtransform $target {*}$words
        }
    } elseif {$from eq $source} {
        ::VEK::imgcopy $source $target
    }
}

proc ::viewer::set_zoom {value} {
    variable zoom
    set zoom $value
    return [refresh "zoom $value"]
}

# Shows what LABEL (an action that made no photo, such as a zoom) set up,
# or reports why it could not and goes back; returns whether it showed.
proc ::viewer::refresh {label} {
    set problem [settle]
    if {$problem ne ""} {
        report "$label: $problem" 1
        return 0
    }
    return 1
}

# One zoom step in (1) or out (-1) from the zoom the after pane shows.
proc ::viewer::zoom_step {direction} {
    variable zoom_steps
    set now [zoom_percent $::viewer::current .views.after.canvas]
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
        set refit_pending [after idle {
            unset ::viewer::refit_pending
            ::viewer::refresh "fitting the panes"
        }]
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

# Tells the user MESSAGE, an error, in a dialog and on the status line. A
# script's run appends it to ::viewer::told instead, as nobody would see it.
proc ::viewer::tell {message} {
    variable scripted
    variable told
    report $message 1
    if {$scripted} {
        lappend told $message
        return
    }
    tk_messageBox -parent . -title "VEKPhoto viewer" -icon error -type ok -message $message
}

# A new file starts with an empty history, fitted to the panes and
# scrolled to its top left corner. It is opened whole or not at all: the
# picture, its name, the work and the history stay as they were when it
# cannot be read, copied or shown, which a dialog says.
proc ::viewer::open_file {path} {
    variable file
    variable original
    variable current
    variable undo
    variable redo
    variable zoom
    variable state
    variable states
    variable saved_state
    if {[catch {open_photo $path} photo]} {
        tell "cannot open $path: [plain $photo]"
        return 0
    }
    if {[catch {snapshot $photo} copy]} {
        image delete $photo
        tell "cannot open $path: [plain $copy]; the picture and the work are as they were"
        return 0
    }
    set original $photo
    set current $copy
    set undo {}
    set redo {}
    set state [incr states]
    set saved_state $state
    set file $path
    set zoom fit
    # Before the panes show it, which may add a note.
    report "opened [file_tail $path]"
    set problem [settle]
    if {$problem ne ""} {
        tell "cannot open $path: $problem; the picture and the work are as they were"
        return 0
    }
    foreach side {before after} {
        .views.$side.canvas xview moveto 0
        .views.$side.canvas yview moveto 0
    }
    return 1
}

# A new photo of the picture in PATH, once its header is within the limits
# and its first bytes are those of an image: Tk's format check would read
# all of a file that is none.
proc ::viewer::open_photo {path} {
    variable limits
    set name [::vekshared::literal $path]
    set facts [::veklimits::inspect $name $limits]
    if {[dict get $facts format] eq "" && [file isfile $name] && [file readable $name]} {
        error "not an image in a known format"
    }
    return [image create photo -file $name]
}

# Saves the current picture. It is written beside PATH and renamed, so that
# a failed save leaves an existing file as it was. PATH is the file of that
# name, also one that begins with ~ or |.
proc ::viewer::save_file {path} {
    variable save_formats
    variable current
    set name [::vekshared::literal $path]
    set tail [file_tail $path]
    if {[file isdirectory $name]} {
        tell "cannot save $tail: it is a folder; give the name of a file in it"
        return 0
    }
    set extension [string tolower [file extension $name]]
    if {![dict exists $save_formats $extension]} {
        tell "cannot save $tail: name it with one of the extensions\
            [join [dict keys $save_formats] {, }]"
        return 0
    }
    set format [dict get $save_formats $extension]
    if {[catch {::vekshared::photo_bytes $current $format $tail} bytes]
            || [catch {::vekshared::write_file $name $bytes} bytes]} {
        if {$bytes eq "too many colors"} {
            set bytes [gif_advice]
        }
        tell "cannot save $tail: [::vekshared::shown [plain $bytes]]"
        return 0
    }
    variable state
    variable saved_state $state
    report "saved $tail"
    refresh "saved $tail"
    return 1
}

# What makes the current picture fit a GIF, which Tk writes with at most 255
# colours (one of the 256 entries is kept for transparency): the 256-colour
# reduction, unless the picture uses every colour of that palette.
proc ::viewer::gif_advice {} {
    if {[catch {snapshot} copy]} {
        return "a GIF holds at most 256 colours: reduce to 256 colours first"
    }
    set fits [expr {![catch {
        ::VEK::imgcolorreduce $copy 8
        $copy data -format gif
    }]}]
    image delete $copy
    if {$fits} {
        return "a GIF holds at most 256 colours: reduce to 256 colours first"
    }
    return "a GIF written by Tk holds at most 255 colours, and this picture has 256 even\
        reduced to 256 colours: reduce to 16 colours, or save as PNG"
}

# Runs one operation on a copy of the current picture (of FROM when given)
# and makes the copy the current picture; the one before becomes the undo
# step. SCRIPT, if any, is run with the copy's name appended. Whatever
# fails (the copy, the operation, its preview) leaves the picture and the
# history as they were.
proc ::viewer::run_operation {label script {from ""}} {
    variable current
    variable undo
    variable redo
    variable state
    variable states
    if {[image width $current] == 0 && [image height $current] == 0} {
        report "open an image first" 1
        return 0
    }
    if {[catch {snapshot [expr {$from eq "" ? $current : $from}]} copy]} {
        report "$label: refused ([plain $copy] for a copy of the picture)" 1
        return 0
    }
    if {$script ne "" && [catch {{*}$script $copy} message]} {
        image delete $copy
        report "$label: [expr {$message eq "" ? "refused (too large or out of memory)" : $message}]" 1
        return 0
    }
    lappend undo [list $current $state]
    set current $copy
    set state [incr states]
    set redo {}
    report "$label  ->  [image width $current] \u00d7 [image height $current]"
    set problem [settle]
    if {$problem ne ""} {
        report "$label: $problem" 1
        return 0
    }
    return 1
}

# The bytes the history takes, as Tk holds its photos.
proc ::viewer::history_bytes {} {
    variable undo
    variable redo
    set bytes 0
    foreach step [concat $undo $redo] {
        set photo [lindex $step 0]
        incr bytes [expr {4 * [image width $photo] * [image height $photo]}]
    }
    return $bytes
}

# Drops the oldest undo steps until the history fits the budget; the newest
# step stays even when it alone is larger.
proc ::viewer::keep_budget {} {
    variable undo
    variable undo_budget
    variable redo
    while {[history_bytes] > $undo_budget} {
        if {[llength $undo] > 1} {
            image delete [lindex $undo 0 0]
            set undo [lrange $undo 1 end]
        } elseif {[llength $redo] > 1} {
            # After undoing, the step farthest ahead goes first.
            image delete [lindex $redo 0 0]
            set redo [lrange $redo 1 end]
        } else {
            break
        }
    }
}

proc ::viewer::transform {words} {
    return [run_operation "imgtransform $words" [list transform_photo $words]]
}

# A filter that the library could not do for want of memory is an error
# (see ::vekshared::transform), not a step that changed nothing.
proc ::viewer::transform_photo {words photo} {
    ::vekshared::transform $photo $words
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
    ::vekshared::reduce $photo $bpp
}

# Filter NUMBER with the -filter_data of the panel.
proc ::viewer::filter_number {number} {
    variable param
    variable filters
    set param(filter) [lsearch -inline -index 0 $filters $number]
    return [filter]
}

proc ::viewer::copy_alpha_from {path} {
    if {[catch {open_photo $path} mask]} {
        tell "cannot open $path: [plain $mask]"
        return 0
    }
    set done [run_operation "imgcopyalpha [file_tail $path]" [list ::VEK::imgcopyalpha $mask]]
    image delete $mask
    return $done
}

# Undo and redo move the current picture to the other list and take the
# newest step of their own: FROM and TO name the lists. No photo is copied;
# a preview that cannot be made leaves the history as it was.
proc ::viewer::step_back {from to done} {
    upvar #0 ::viewer::$from back ::viewer::$to forth
    variable current
    variable state
    if {[llength $back] == 0} {
        return 0
    }
    lassign [lindex $back end] snap snap_state
    set back [lrange $back 0 end-1]
    lappend forth [list $current $state]
    set current $snap
    set state $snap_state
    report $done
    set problem [settle]
    if {$problem ne ""} {
        report "$from: $problem" 1
        return 0
    }
    return 1
}

proc ::viewer::undo {} {
    return [step_back undo redo undone]
}

proc ::viewer::redo {} {
    return [step_back redo undo redone]
}

proc ::viewer::revert {} {
    variable original
    if {[image width $original] == 0} {
        return 0
    }
    return [run_operation "back to the original" {} $original]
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

# Asks the user QUESTION through the dialog command DIALOG and returns the
# answer, or takes the next of ::viewer::answers that a script gave.
proc ::viewer::answer {question dialog} {
    variable answers
    variable asked
    variable scripted
    lappend asked $question
    if {[llength $answers] > 0} {
        set answers [lassign $answers reply]
        return $reply
    }
    # A dialog would wait for a user that a script does not have.
    if {$scripted} {
        error "the script gave no answer to: $question"
    }
    return [{*}$dialog]
}

proc ::viewer::choose_open {} {
    set path [answer "Open" {tk_getOpenFile -parent . -filetypes {
        {Images {.png .gif .ppm .pgm .jpg .jpeg .tif .tiff .bmp}} {{All files} *}}}]
    if {$path ne ""} {
        open_file $path
    }
}

# Returns whether the picture was saved.
proc ::viewer::choose_save {} {
    variable file
    set path [answer "Save as" [list tk_getSaveFile -parent . \
        -initialfile [file rootname [file_tail $file]]-vek.png \
        -filetypes {{PNG .png} {GIF .gif} {PPM .ppm} {JPEG .jpg} {TIFF .tif} {BMP .bmp}}]]
    return [expr {$path ne "" && [save_file $path]}]
}

proc ::viewer::choose_alpha {} {
    set path [answer "Alpha from" {tk_getOpenFile -parent . -title "Alpha from (same size)" \
        -filetypes {{Images {.png .gif}} {{All files} *}}}]
    if {$path ne ""} {
        copy_alpha_from $path
    }
}

# Quits, first offering to save changes that would be lost; returns 0 when
# the user stays.
proc ::viewer::quit {} {
    variable file
    if {[modified]} {
        set question "[file_tail $file] has changes that are not saved. Save them before quitting?"
        switch -- [answer $question [list tk_messageBox -parent . -title "Quit" -icon question \
                -type yesnocancel -default yes -message $question]] {
            yes {
                if {![choose_save]} {
                    return 0
                }
            }
            no {}
            default {
                return 0
            }
        }
    }
    exit 0
}

# --- Looking around: both panes scroll together, by their scroll bars, the
# mouse wheel (with Shift across) and dragging with the left button, each
# pane to the same fraction of its picture. The pointer's pixel is read out.

proc ::viewer::other_side {side} {
    return [expr {$side eq "after" ? "before" : "after"}]
}

# Scrolls pane SIDE by canvas xview or yview WORDS, and the other with it.
proc ::viewer::scroll {side axis args} {
    .views.$side.canvas ${axis}view {*}$args
    follow $side
}

# The pane itself too: a canvas lets a picture smaller than the pane be
# dragged about in it, which the fraction (at least 0) brings back.
proc ::viewer::follow {side} {
    foreach axis {x y} {
        set fraction [lindex [.views.$side.canvas ${axis}view] 0]
        foreach pane [list $side [other_side $side]] {
            .views.$pane.canvas ${axis}view moveto $fraction
        }
    }
}

# DELTA as the wheel events give it: 120 a notch (a multiple on X11 and
# Windows, less for a smooth wheel); a positive delta scrolls up or left.
proc ::viewer::wheel {side axis delta} {
    set units [expr {$delta > 0 ? -max(1, $delta / 120) : max(1, -$delta / 120)}]
    scroll $side $axis scroll $units units
}

proc ::viewer::drag_start {side x y} {
    .views.$side.canvas scan mark $x $y
    .views.$side.canvas configure -cursor fleur
}

proc ::viewer::drag {side x y} {
    .views.$side.canvas scan dragto $x $y 1
    follow $side
    readout $side $x $y
}

# The pixel of the picture under window position X Y of pane SIDE, in the
# picture's own coordinates at any zoom, with its red, green, blue and alpha.
proc ::viewer::readout {side x y} {
    variable source
    variable pixel
    set canvas .views.$side.canvas
    set photo $source($side)
    set shown [$canvas itemcget picture -image]
    set width [image width $photo]
    set height [image height $photo]
    if {$width == 0 || $height == 0} {
        set pixel ""
        return $pixel
    }
    # As the library maps a pixel of the resized picture to the picture.
    set picture_x [expr {int(floor([$canvas canvasx $x] * $width / double([image width $shown])))}]
    set picture_y [expr {int(floor([$canvas canvasy $y] * $height / double([image height $shown])))}]
    if {$picture_x < 0 || $picture_y < 0 || $picture_x >= $width || $picture_y >= $height} {
        set pixel ""
    } elseif {[catch {pixel_rgba $photo $picture_x $picture_y} rgba]} {
        # Without memory for the pixel's copy there is nothing to read out.
        set pixel ""
    } else {
        set pixel "$side x $picture_x y $picture_y  RGBA $rgba"
    }
    return $pixel
}

# Red, green, blue and alpha of a pixel. Tk 8.6's photo gives no alpha but
# through a file format: the pixel alone as a PNG.
proc ::viewer::pixel_rgba {photo x y} {
    if {![catch {$photo get $x $y -withalpha} rgba]} {
        return $rgba
    }
    set one [image create photo]
    try {
        $one copy $photo -from $x $y [expr {$x + 1}] [expr {$y + 1}] -compositingrule set
        set png [::vekshared::photo_bytes $one png]
    } finally {
        image delete $one
    }
    # Colour type 6 is RGBA, 2 RGB; the single row's filter leaves its bytes
    # as they are, having no pixel on its left or above.
    binary scan $png @25c type
    set at [string first IDAT $png 33]
    binary scan $png @[expr {$at - 4}]I length
    set row [zlib decompress [string range $png [expr {$at + 4}] [expr {$at + 3 + $length}]]]
    if {$type == 6} {
        binary scan $row @1cucucucu red green blue alpha
    } else {
        binary scan $row @1cucucu red green blue
        set alpha 255
    }
    return [list $red $green $blue $alpha]
}

proc ::viewer::help_text {} {
    variable undo_budget
    return [join [list \
        "The before pane shows the picture before the last operation, or the original\
            (Edit > Compare with the original); the after pane the current picture." \
        "Both panes scroll together: scroll bars, the mouse wheel (Shift+wheel across),\
            dragging with the left button. Ctrl+wheel zooms. Below 100 % the panes show an\
            averaged preview; above it, each pixel as a square. A new file starts fitted." \
        "The status line reads out the pixel under the pointer: its place in the picture\
            and its red, green, blue and alpha." \
        "Undo (Ctrl+Z) and redo (Ctrl+Y) keep the steps within\
            [expr {$undo_budget / 1048576}] MB (4 bytes a pixel: about\
            [expr {$undo_budget / 48000000}] steps of a 12-megapixel picture); beyond it the\
            oldest steps are dropped, the last one always stays." \
        "File > Open takes a file whole or not at all: when it cannot be read or there is\
            not enough memory for it, a message says so and the picture, its name, the work\
            and the undo history stay as they were. Every operation, undo and zoom is the\
            same: one that runs out of memory says so on the status line and changes\
            nothing." \
        "Save as writes the file under the name given, also one that begins with ~ or |,\
            in the format its extension names; the file is written beside it and renamed\
            over it only once every byte is on disk, so a failed save (a full disk, a\
            folder of that name) says why and leaves an existing file as it was." \
        "Quitting with changes that are not saved asks first."] \n\n]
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
    .menu.file add command -label Quit -accelerator Ctrl+Q -command ::viewer::quit
    menu .menu.edit
    .menu add cascade -label Edit -menu .menu.edit
    .menu.edit add command -label Undo -accelerator Ctrl+Z -command ::viewer::undo
    .menu.edit add command -label Redo -accelerator Ctrl+Y -command ::viewer::redo
    .menu.edit add command -label "Back to the original" -command ::viewer::revert
    .menu.edit add checkbutton -label "Compare with the original" \
        -variable ::viewer::compare_original -command {::viewer::refresh compare}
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
        -variable ::viewer::zoom -value fit -command {::viewer::refresh zoom}
    foreach percent $::viewer::zoom_steps {
        .menu.view add radiobutton -label "$percent %" -variable ::viewer::zoom \
            -value $percent -command {::viewer::refresh zoom}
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
    bind . <Control-y> ::viewer::redo
    bind . <Control-Z> ::viewer::redo
    bind . <Control-q> ::viewer::quit
    wm protocol . WM_DELETE_WINDOW ::viewer::quit
    menu .menu.help
    .menu add cascade -label Help -menu .menu.help
    .menu.help add command -label "Using the viewer" -command {
        tk_messageBox -parent . -title "Using the viewer" -message [::viewer::help_text]
    }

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
    ttk::button $f.undo -text Undo -width 6 -command ::viewer::undo
    ttk::button $f.redo -text Redo -width 6 -command ::viewer::redo
    ttk::button $f.revert -text Original -width 8 -command ::viewer::revert
    grid $f.undo $f.redo $f.revert -padx 1

    foreach part {size rotate tone filter alpha colours view edit} {
        pack .controls.$part -fill x -pady 2
    }

    ttk::frame .views
    foreach {side photo} [list before $::viewer::original after $::viewer::current] {
        set frame [ttk::labelframe .views.$side -text $side -padding 2]
        set canvas $frame.canvas
        canvas $canvas -width 360 -height 300 -background #c8c8c8 -highlightthickness 0 \
            -xscrollcommand [list $frame.x set] -yscrollcommand [list $frame.y set]
        ttk::scrollbar $frame.x -orient horizontal -command [list ::viewer::scroll $side x]
        ttk::scrollbar $frame.y -orient vertical -command [list ::viewer::scroll $side y]
        $canvas create image 0 0 -anchor nw -image $photo -tags picture
        bind $canvas <Configure> ::viewer::pane_resized
        bind $canvas <MouseWheel> [list ::viewer::wheel $side y %D]
        bind $canvas <Shift-MouseWheel> [list ::viewer::wheel $side x %D]
        bind $canvas <Control-MouseWheel> "::viewer::zoom_step \[expr {%D > 0 ? 1 : -1}\]"
        if {![package vsatisfies [package provide Tk] 8.7-]} {
            # Tk 8.6 on X11 gives the wheel as buttons 4 and 5.
            foreach {button delta} {4 120 5 -120} {
                bind $canvas <Button-$button> [list ::viewer::wheel $side y $delta]
                bind $canvas <Shift-Button-$button> [list ::viewer::wheel $side x $delta]
                bind $canvas <Control-Button-$button> [list ::viewer::zoom_step [expr {$delta / 120}]]
            }
        }
        bind $canvas <ButtonPress-1> [list ::viewer::drag_start $side %x %y]
        bind $canvas <B1-Motion> [list ::viewer::drag $side %x %y]
        bind $canvas <ButtonRelease-1> [list $canvas configure -cursor {}]
        bind $canvas <Motion> [list ::viewer::readout $side %x %y]
        bind $canvas <Leave> {set ::viewer::pixel ""}
        grid $frame.canvas $frame.y -sticky nsew
        grid $frame.x -sticky ew
        grid rowconfigure $frame 0 -weight 1
        grid columnconfigure $frame 0 -weight 1
        pack $frame -side left -fill both -expand 1 -padx 2
    }
    ttk::frame .bottom
    # A long message is cut at the window's edge: it must not widen the
    # window, which would fit the panes anew behind the user's back.
    ttk::label .status -textvariable ::viewer::status -anchor w -padding {6 2} -width 1
    ttk::label .bottom.pixel -textvariable ::viewer::pixel -anchor e -padding {6 2}
    pack .bottom.pixel -in .bottom -side right
    pack .status -in .bottom -side left -fill x -expand 1
    pack .bottom -side bottom -fill x
    pack .controls -side left -fill y
    pack .views -side left -fill both -expand 1
}

proc ::viewer::main {argv} {
    set lib ""
    set script ""
    set image ""
    set given {}
    while {[llength $argv] > 0} {
        set argv [lassign $argv word]
        switch -- $word {
            -lib { set argv [lassign $argv lib] }
            -script { set argv [lassign $argv script] }
            -max-pixels - -max-scans - -max-memory {
                set argv [lassign $argv value]
                dict set given [string range $word 5 end] $value
            }
            default {
                if {$image ne "" || [string match -* $word]} {
                    fail "usage: viewer.tcl ?-lib FILE? ?-max-pixels N? ?-max-scans N?\
                        ?-max-memory N? ?-script FILE? ?IMAGE?"
                }
                set image $word
            }
        }
    }
    if {[catch {::veklimits::resolve $given} message]} {
        fail $message
    }
    variable limits $message
    load_library $lib
    variable helper_problem [::vekshared::load_helper]
    # JPEG, TIFF, BMP and more when the Img extension is installed.
    catch {package require Img}
    variable original [image create photo]
    variable current [image create photo]
    foreach name {shown_before shown_after} {
        image create photo $name
    }
    build
    show
    variable settled [capture]
    report "open an image (File > Open)"
    # A script's run shows no dialog, from the first file on.
    variable scripted [expr {$script ne ""}]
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
    set ::viewer::scripted 1
    if {[catch {uplevel #0 [list source $path]} message options]} {
        puts stderr [dict get $options -errorinfo]
        exit 1
    }
}

::viewer::main $argv
