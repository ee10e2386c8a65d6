# Sourced by the tests of the vekphoto tool: the tool, the Img extension,
# and helpers that run the tool and read what it wrote. Each file sets its
# own folder, dir, for path.
source [file join [file dirname [info script]] common.tcl]
source [file join [file dirname [info script]] helpers tool_hook.tcl]
source [file join [file dirname [info script]] helpers helper_name.tcl]
if {![testConstraint unixShell]} {
    skip_file "the tool is a Unix shell program; the Windows zip ships the package alone"
}

set root [file dirname [file dirname [file normalize [info script]]]]
set tool [file join $root tools vekphoto]
# Started through its sh part, the tool runs in this tclsh too.
set env(VEKPHOTO_TCLSH) [info nameofexecutable]

testConstraint img [expr {![catch {package require Img}]}]
# Debian builds the Img extension (libtk-img) for Tcl 8.6 only.
if {![testConstraint img]} {
    puts "[file tail $argv0]: no Img extension for Tcl [info tclversion]\
        [by_tcl {(Debian: libtk-img)} {(Debian's libtk-img is for Tcl 8.6 only)}]:\
        the tests of the formats it brings are skipped"
}
testConstraint xvfb [expr {[auto_execok Xvfb] ne ""}]
testConstraint script [expr {[auto_execok script] ne ""}]

# Quotes words for sh.
proc sh_words {words} {
    return [join [lmap word $words {string cat ' [string map {' '\\''} $word] '}] " "]
}

# Runs the tool with ARGS; returns {exit-status stdout stderr}.
proc run {args} {
    set errors [file join $::dir stderr.txt]
    set status 0
    # Through sh, so that no word can be one of exec's redirections here.
    set command [sh_words [list [info nameofexecutable] $::tool {*}$args]]
    if {[catch {exec sh -c "exec $command" 2> $errors} out options]} {
        set code [dict get $options -errorcode]
        if {[lindex $code 0] ne "CHILDSTATUS"} {
            return -options $options $out
        }
        set status [lindex $code 2]
        regsub {\n?child process exited abnormally$} $out "" out
    }
    set channel [open $errors]
    set err [string trimright [read $channel] \n]
    close $channel
    return [list $status $out $err]
}

proc path {name} {
    return [file join $::dir $name]
}

# Writes a photo of random pixels to NAME; OPAQUE drops the alpha.
proc random_file {name w h seed {opaque 0}} {
    catch {image delete fixture}
    vektest::random fixture $w $h $seed
    if {$opaque} {
        set rows {}
        foreach row [vektest::get fixture rgb] {
            lappend rows [lmap pixel $row {list {*}$pixel 255}]
        }
        vektest::set fixture $rows
    }
    fixture write [path $name] -format [string trimleft [file extension $name] .]
    return [path $name]
}

proc pixels {file} {
    set photo [image create photo -file $file]
    set result [list [size $photo] [vektest::get $photo]]
    image delete $photo
    return $result
}

# The pixels of FILE as a format without alpha keeps them: fully opaque.
proc opaque_pixels {file} {
    lassign [pixels $file] size rows
    return [list $size [lmap row $rows {lmap pixel $row {lreplace $pixel 3 3 255}}]]
}

proc contents {file} {
    set channel [open $file rb]
    set data [read $channel]
    close $channel
    return $data
}

