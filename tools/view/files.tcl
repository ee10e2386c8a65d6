# The viewer's files: opening (turned upright as the tool does), saving
# (with the camera data kept), the folder's next and previous image and the
# recent files.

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
