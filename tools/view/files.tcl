# The viewer's files: opening (turned upright as the tool does), saving
# (with the camera data kept), the folder's next and previous image and the
# recent files.

namespace eval ::viewer {
    # What the file opened carries (see read_metadata), for its saves.
    variable metadata {}
    # The extensions of the images the folder's next and previous go to.
    variable image_extensions {.png .gif .ppm .pgm .jpg .jpeg .tif .tiff .bmp}
    # The recent files: at most this many, in a file of at most this many
    # bytes (a larger one is no list of ours and is ignored).
    variable recent_count 10
    variable recent_bytes 65536
}

# What the file NAME carries that a save keeps, with its orientation, as
# the vekphoto tool reads it.
proc ::viewer::read_metadata {name} {
    return [::vekphoto::metadata::read $name]
}

# The encoded BYTES of FORMAT with META (from read_metadata) carried in, as
# the tool writes them: the picture is upright, and so says its EXIF.
proc ::viewer::keep_metadata {bytes format meta width height} {
    return [::vekphoto::metadata::embed $bytes $format $meta $width $height 1]
}

# The JPEG quality that a save of the file NAME offers, as the tool writes
# it: a JPEG's own, else the tool's default.
proc ::viewer::default_quality {name} {
    return [::vekphoto::jpeg::output_quality {quality {}} $name jpeg]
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
    if {[catch {busy "opening [file_tail $path]..." [list open_photo $path meta]} photo]} {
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
    variable metadata $meta
    variable param
    set param(quality) [default_quality [::vekshared::literal $path]]
    # Before the panes show it, which may add a note.
    set note [dict get $meta note]
    report "opened [file_tail $path][expr {$note eq "" ? "" : " ($note)"}]"
    set problem [settle]
    if {$problem ne ""} {
        tell "cannot open $path: $problem; the picture and the work are as they were"
        return 0
    }
    foreach side {before after} {
        .views.$side.canvas xview moveto 0
        .views.$side.canvas yview moveto 0
    }
    remember $path
    return 1
}

# A new photo of the picture in PATH, once its header is within the limits
# and its first bytes are those of an image: Tk's format check would read
# all of a file that is none. It is turned upright by its orientation, as
# the tool turns it; META_VAR, if given, names the caller's variable for
# what the file carries (see read_metadata).
proc ::viewer::open_photo {path {meta_var ""}} {
    variable limits
    if {$meta_var ne ""} {
        upvar 1 $meta_var meta
    }
    set name [::vekshared::literal $path]
    set facts [::veklimits::inspect $name $limits]
    if {[dict get $facts format] eq "" && [file isfile $name] && [file readable $name]} {
        error "not an image in a known format"
    }
    set meta [read_metadata $name]
    set photo [image create photo -file $name]
    # As the tool does: what the decoder applied of a TIFF's orientation
    # undone, then the picture turned upright.
    if {[catch {::vekphoto::upright_input {keep_orientation 0} $meta photo} message]} {
        image delete $photo
        error "cannot turn it upright: $message"
    }
    return $photo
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
    set encoding $format
    if {$format eq "jpeg"} {
        variable param
        set quality [string trim $param(quality)]
        if {![string is digit -strict $quality] || $quality < 1 || $quality > 100} {
            tell "cannot save $tail: the JPEG quality must be a whole number from 1 to 100,\
                not \"$quality\""
            return 0
        }
        set encoding [list jpeg -quality [scan $quality %d]]
    }
    variable metadata
    if {[catch {busy "saving $tail..." [list encode $current $encoding $format $tail]} bytes]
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
    variable file
    if {$path ne $file} {
        remember $path
    }
    return 1
}

# The bytes of a file of PHOTO, encoded as ENCODING (a format with its
# options), with what the file opened carries kept where FORMAT holds it.
proc ::viewer::encode {photo encoding format tail} {
    variable metadata
    set bytes [::vekshared::photo_bytes $photo $encoding $tail]
    if {$metadata eq ""} {
        return $bytes
    }
    return [keep_metadata $bytes $format $metadata [image width $photo] [image height $photo]]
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

# --- The folder's images, in the order a file manager lists them.

# The images in the folder of the file opened, sorted; {} without a file.
proc ::viewer::folder_images {} {
    variable file
    variable image_extensions
    if {$file eq ""} {
        return {}
    }
    set folder [file dirname [::vekshared::literal $file]]
    set images {}
    foreach path [glob -nocomplain -types f -directory $folder *] {
        if {[string tolower [file extension $path]] in $image_extensions} {
            lappend images [file tail $path]
        }
    }
    return [lsort -dictionary $images]
}

# Opens the image after (1) or before (-1) the one open, in its folder,
# first asking about changes that are not saved. Returns whether it opened.
proc ::viewer::step_file {direction} {
    variable file
    set images [folder_images]
    set tail [file tail [::vekshared::literal $file]]
    set at [lsearch -exact $images $tail]
    if {$at < 0} {
        # The file opened is gone: its neighbours are those its name has.
        set at [lsearch -exact [lsort -dictionary [linsert $images 0 $tail]] $tail]
        if {$direction > 0} {
            incr at -1
        }
    }
    set next [expr {$at + $direction}]
    if {$next < 0 || $next >= [llength $images]} {
        report "no [expr {$direction > 0 ? "next" : "previous"}] image in this folder"
        return 0
    }
    if {![may_leave "opening another"]} {
        return 0
    }
    set folder [file dirname $file]
    return [open_file [file join $folder [lindex $images $next]]]
}

# --- Recent files: a file of one path a line, newest first, in the user's
# configuration folder. A list that cannot be read or is not ours is no
# list; one that cannot be written is left as it was.

proc ::viewer::recent_file {} {
    global env
    if {[info exists env(XDG_CONFIG_HOME)] && [file pathtype $env(XDG_CONFIG_HOME)] eq "absolute"} {
        set config $env(XDG_CONFIG_HOME)
    } elseif {[info exists env(HOME)] && $env(HOME) ne ""} {
        set config [file join $env(HOME) .config]
    } else {
        return ""
    }
    return [file join $config vekphoto recent]
}

proc ::viewer::recent {} {
    variable recent_count
    variable recent_bytes
    set list [recent_file]
    if {$list eq "" || [catch {file size $list} size] || $size > $recent_bytes
            || [catch {open $list r} channel]} {
        return {}
    }
    try {
        fconfigure $channel -encoding utf-8
        set text [read $channel $recent_bytes]
    } on error {} {
        return {}
    } finally {
        close $channel
    }
    set paths {}
    foreach line [split $text \n] {
        if {$line ne "" && [file pathtype $line] eq "absolute" && $line ni $paths} {
            lappend paths $line
        }
    }
    return [lrange $paths 0 [expr {$recent_count - 1}]]
}

# Puts PATH first in the recent files.
proc ::viewer::remember {path} {
    variable recent_count
    set list [recent_file]
    set path [file normalize [::vekshared::literal $path]]
    # A line holds one name.
    if {$list eq "" || [string match "*\n*" $path]} {
        return
    }
    set paths [lsearch -all -inline -not -exact [recent] $path]
    set paths [lrange [linsert $paths 0 $path] 0 [expr {$recent_count - 1}]]
    catch {
        file mkdir [file dirname $list]
        ::vekshared::write_file $list [encoding convertto utf-8 [join $paths \n]\n]
    }
}

# The File menu's recent files, as they are when it opens.
proc ::viewer::fill_recent {menu} {
    $menu delete 0 end
    set paths [recent]
    if {[llength $paths] == 0} {
        $menu add command -label "(none)" -state disabled
    }
    foreach path $paths {
        $menu add command -label $path -command [list ::viewer::open_asking $path]
    }
}
