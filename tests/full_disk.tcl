# Sourced by the tests of writes that must fail cleanly: a command run
# with a small tmpfs (where a mount namespace can be had) or a file size
# limit, so that any write of more than 4 KB fails. Uses the test's dir.

# A private mount namespace for a small tmpfs: as root, or as a user where
# user namespaces are allowed. Elsewhere only the file size limit is tried.
set unshare {}
foreach candidate {{unshare -m} {unshare -rm}} {
    set probe {mkdir -p "$1" && mount -t tmpfs -o size=4k vekphoto-probe "$1"}
    if {[auto_execok unshare] ne ""
            && ![catch {exec {*}$candidate sh -c $probe sh [file join $::dir probe]}]} {
        set unshare $candidate
        break
    }
}
testConstraint mount [expr {$unshare ne ""}]
if {![testConstraint mount]} {
    puts "[file tail $argv0]: cannot mount a tmpfs here: the full-disk cases run under a\
        file size limit only"
}

# Runs COMMAND (a list) with the file-size limit of 4 KB (ulimit -f counts
# 512-byte blocks in sh) or, for tmpfs, in a private mount namespace where
# FOLDER is a tmpfs of 8 KB that holds a copy of KEEP (one 4 KB page of
# it) and nothing else. A write of more than 4 KB fails either way. The
# stderr of COMMAND goes to the file errors.txt. Returns the exit status
# and, for tmpfs, leaves beside FOLDER a copy of what KEEP became
# (FOLDER.after) and the list of the files in FOLDER (FOLDER.listing).
proc limited {mode folder keep command} {
    set errors [file join $::dir errors.txt]
    if {$mode eq "limit"} {
        set script {trap '' XFSZ; ulimit -f 8; exec "$@"}
        set words [list sh -c $script sh {*}$command]
    } else {
        file mkdir $folder
        set script {
            folder=$1; keep=$2; shift 2
            mount -t tmpfs -o size=8k vekphoto-full "$folder" || exit 99
            cp "$keep" "$folder/" || exit 98
            "$@"
            status=$?
            ls -A "$folder" >"$folder.listing"
            cp "$folder/$(basename "$keep")" "$folder.after"
            exit $status
        }
        set words [list {*}$::unshare sh -c $script sh $folder $keep {*}$command]
    }
    set status 0
    if {[catch {exec {*}$words 2> $errors} out options]} {
        set code [dict get $options -errorcode]
        set status [expr {[lindex $code 0] eq "CHILDSTATUS" ? [lindex $code 2] : $out}]
    }
    return $status
}

set precious "precious bytes, not to be lost\n"
# Each mode with the reason a failed write gives.
set full_disk_modes {limit {file too large} tmpfs {no space left on device}}

# Runs COMMAND (a list) limited as MODE says (see limited), where it is to
# write over FOLDER/NAME, which holds $precious. Returns the exit status,
# the command's standard error, whether the file still holds $precious,
# and the names of the files in FOLDER (the caller's contents reads files).
proc write_over_kept {mode folder name command} {
    file delete -force $folder $folder.after $folder.listing
    set keep [file join $::dir keeps $name]
    file mkdir [file dirname $keep] $folder
    set channel [open $keep wb]
    puts -nonewline $channel $::precious
    close $channel
    if {$mode eq "limit"} {
        file copy -force $keep $folder
    }
    set status [limited $mode $folder $keep $command]
    if {$mode eq "tmpfs"} {
        set after [contents $folder.after]
        set listing [string trim [contents $folder.listing]]
    } else {
        set after [contents [file join $folder $name]]
        set listing [glob -tails -directory $folder *]
    }
    return [list $status [contents [file join $::dir errors.txt]] [expr {$after eq $::precious}] \
        $listing]
}
