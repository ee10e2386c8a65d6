# What the viewer tells and asks: the status line, error dialogs in plain
# words, questions and file dialogs (answered by a driving script when one
# runs), quitting and the help text.

# The last part of the name PATH, as the user gave it (Tcl 8's file tail
# reads a leading ~ as a user's home folder).
proc ::viewer::file_tail {path} {
    return [::vekshared::shown [file tail [::vekshared::literal $path]]]
}

# A library or Tk error in plain words: the library says nothing when
# memory runs out, Tk that it has no "free memory for image buffer".
# Tk's messages on a file name the file again, which the viewer's own
# message has already named.
proc ::viewer::plain {message} {
    if {$message eq "" || [string match "not enough free memory*" $message]} {
        return "not enough memory"
    }
    if {[regexp {^couldn't open "[^"]*": (.*)$} $message -> reason]} {
        return $reason
    }
    if {[string match "couldn't recognize data in image file*" $message]} {
        return "not an image in a known format"
    }
    return $message
}

# Runs SCRIPT with LABEL on the status line and a busy cursor, both
# painted before the work starts: the library's operations hold the
# interpreter until they end. Returns what SCRIPT returns.
proc ::viewer::busy {label script} {
    variable status
    variable refit_pending
    set before $status
    report $label
    . configure -cursor watch
    # Painting runs the idle callbacks: a refit of the panes waiting there
    # would run inside the work, taking its memory and, for an action done
    # whole or not at all, its failures. It waits for the work's end.
    set refit [info exists refit_pending]
    if {$refit} {
        after cancel $refit_pending
        unset refit_pending
    }
    update idletasks
    try {
        return [uplevel 1 $script]
    } finally {
        . configure -cursor {}
        if {$status eq $label} {
            report $before
        }
        if {$refit} {
            pane_resized
        }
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

# Open: first the changes that are not saved, then the file dialog.
proc ::viewer::choose_open {} {
    if {![may_leave "opening another"]} {
        return 0
    }
    set path [answer "Open" {tk_getOpenFile -parent . -filetypes {
        {Images {.png .gif .ppm .pgm .jpg .jpeg .tif .tiff .bmp}} {{All files} *}}}]
    return [expr {$path ne "" && [open_file $path]}]
}

# Opens PATH (a recent file), first asking about changes that are not saved.
proc ::viewer::open_asking {path} {
    return [expr {[may_leave "opening another"] && [open_file $path]}]
}

# Save as, offering the name and so the format of the file opened; the
# file saved is then the one that Save writes. Returns whether the picture
# was saved.
proc ::viewer::choose_save {} {
    variable file
    set folder [file dirname [::vekshared::literal $file]]
    set path [answer "Save as" [list tk_getSaveFile -parent . -initialfile [file_tail $file] \
        -initialdir $folder -confirmoverwrite 1 \
        -filetypes {{PNG .png} {GIF .gif} {PPM .ppm} {JPEG {.jpg .jpeg}} {TIFF {.tif .tiff}}
            {BMP .bmp}}]]
    if {$path eq "" || ![save_file $path]} {
        return 0
    }
    set file $path
    refresh "saved [file_tail $path]"
    return 1
}

# Save: over the file opened once the user agrees, as Save as where its
# format cannot be written. Returns whether the picture was saved.
proc ::viewer::save {} {
    variable file
    variable save_formats
    if {$file eq ""} {
        report "open an image first" 1
        return 0
    }
    if {![dict exists $save_formats [string tolower [file extension $file]]]} {
        return [choose_save]
    }
    set question "Replace [file_tail $file] with the picture as it is now?"
    if {[answer $question [list tk_messageBox -parent . -title "Save" -icon question \
            -type yesno -default no -message $question]] ne "yes"} {
        return 0
    }
    return [save_file $file]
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
    if {[may_leave quitting]} {
        exit 0
    }
    return 0
}

# Whether the picture may be left for DOING (quitting, opening another):
# changes that are not saved are first saved (Save as) or dropped, as the
# user says; cancel stays.
proc ::viewer::may_leave {doing} {
    variable file
    if {![modified]} {
        return 1
    }
    set question "[file_tail $file] has changes that are not saved. Save them before $doing?"
    switch -- [answer $question [list tk_messageBox -parent . -title "VEKPhoto viewer" \
            -icon question -type yesnocancel -default yes -message $question]] {
        yes { return [choose_save] }
        no { return 1 }
        default { return 0 }
    }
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
            same: one that runs out of memory says so (a dialog for an operation, the\
            status line for undo and zoom) and changes nothing." \
        "A camera JPEG opens upright by its EXIF orientation, as the vekphoto tool\
            turns it. Save (Ctrl+S) replaces the file opened, or the one last saved with\
            Save as, once you agree; Save as (Ctrl+Shift+S) offers its name and format. A\
            JPEG keeps the EXIF and colour profile of the file opened (its orientation set\
            to upright) and is written at the JPEG quality above the panes." \
        "Save as writes the file under the name given, also one that begins with ~ or |,\
            in the format its extension names; the file is written beside it and renamed\
            over it only once every byte is on disk, so a failed save (a full disk, a\
            folder of that name) says why and leaves an existing file as it was." \
        "Page Down and Page Up (or Next and Previous) open the folder's next and previous\
            image; File > Recent lists the files last opened or saved." \
        "Opening another file or quitting with changes that are not saved asks first."] \n\n]
}
