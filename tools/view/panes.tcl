# The viewer's two panes: what each shows, the zoom they share, the
# averaged preview, scrolling together and the pixel under the pointer.

proc ::viewer::show {} {
    variable compare_original
    variable undo
    variable redo
    variable file
    variable original
    variable current
    if {$compare_original || [llength $undo] == 0} {
        lassign [list $original Original] before title
    } else {
        lassign [list [lindex $undo end 0] Before] before title
    }
    # One zoom for both panes, so that they compare at the same scale.
    set percent [zoom_percent [list $before $current]]
    variable shown_percent $percent
    show_side before $before $title $percent
    show_side after $current After $percent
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

# The zoom percentage for PHOTOS, one in each pane: the chosen one, or for
# fit the largest whole percentage up to 100 at which each photo fits its
# pane.
proc ::viewer::zoom_percent {photos} {
    variable zoom
    if {$zoom ne "fit"} {
        return $zoom
    }
    set percent 100
    set least 1
    foreach photo $photos canvas {.views.before.canvas .views.after.canvas} {
        set width [image width $photo]
        set height [image height $photo]
        if {$width == 0 || $height == 0} {
            continue
        }
        set pane_width [winfo width $canvas]
        set pane_height [winfo height $canvas]
        if {$pane_width <= 1 || $pane_height <= 1} {
            set pane_width [$canvas cget -width]
            set pane_height [$canvas cget -height]
        }
        set percent [expr {min($percent, 100 * $pane_width / $width, 100 * $pane_height / $height)}]
        # No side may round to 0 pixels, which Tk would not take.
        set side [expr {min($width, $height)}]
        set least [expr {max($least, (50 + $side - 1) / $side)}]
    }
    return [expr {max($least, $percent)}]
}

# Shows PHOTO in its pane at the zoom, through a scaled copy unless the
# zoom is 100 %: enlarged by the nearest pixel, so that each pixel is a
# square, and shrunk by averaging (shrink), which shows no pattern that is
# not in the picture. A scaled copy is made once for a photo and zoom (a
# photo of the viewer never changes): after an operation the before pane
# takes the after pane's.
proc ::viewer::show_side {side photo title percent} {
    variable source
    variable preview
    set canvas .views.$side.canvas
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
    variable shown_percent
    set now $shown_percent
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
