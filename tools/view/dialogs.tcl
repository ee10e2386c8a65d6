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
proc ::viewer::plain {message} {
    if {$message eq "" || [string match "not enough free memory*" $message]} {
        return "not enough memory"
    }
    return $message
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
