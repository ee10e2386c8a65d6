# The viewer's picture and its history: the photos as opened and now, the
# operations that replace them whole, undo, redo and the memory budget.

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

# Whether the picture differs from what was opened or last saved.
proc ::viewer::modified {} {
    variable state
    variable saved_state
    return [expr {$state != $saved_state}]
}

# Runs one operation on a copy of the current picture (of FROM when given)
# and makes the copy the current picture; the one before becomes the undo
# step. SCRIPT, if any, is run with the copy's name appended. Whatever
# fails (the copy, the operation, its preview) leaves the picture and the
# history as they were.
proc ::viewer::run_operation {label script {from ""} {tool_words ""}} {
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
        tell "$label: refused ([plain $copy] for a copy of the picture)"
        return 0
    }
    if {$script ne "" && [catch {busy "$label..." [list {*}$script $copy]} message]} {
        image delete $copy
        tell "$label: [expr {$message eq "" ? "refused (too large or out of memory)" : $message}]"
        return 0
    }
    variable command_line [command_line_of $tool_words]
    lappend undo [list $current $state]
    set current $copy
    set state [incr states]
    set redo {}
    report "$label  ->  [image width $current] \u00d7 [image height $current]"
    set problem [settle]
    if {$problem ne ""} {
        tell "$label: $problem"
        return 0
    }
    return 1
}

# The vekphoto command that does WORDS (the tool's options) to the file
# opened, for those who want to do it again outside the viewer; "" for an
# action the tool has no option for.
proc ::viewer::command_line_of {words} {
    variable file
    if {$words eq ""} {
        return ""
    }
    set input [expr {$file eq "" ? "INPUT" : [file_tail $file]}]
    set output [file rootname $input]-out[file extension $input]
    set quoted {}
    foreach word [list vekphoto {*}$words $input $output] {
        if {![regexp {^[-A-Za-z0-9_.,/%+=:]+$} $word]} {
            set word '[string map {' '\''} $word]'
        }
        lappend quoted $word
    }
    return [join $quoted " "]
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
    return [run_operation "imgtransform $words" [list transform_photo $words] "" $words]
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
    return [run_operation "imgcolorreduce $bpp" [list reduce_photo $bpp] "" [list -reduce $bpp]]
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
