# A batch: the files one after the other in this process, or several at
# once in worker processes (-j), which run this script with --worker on the
# same display. Either way the messages, the progress lines, the summary
# and the exit status are the same, in the order of the inputs.

namespace eval ::vekphoto::batch {
    # The state of the running batch (see run_batch).
    variable state
}

# The CPUs this process may use.
proc ::vekphoto::cpu_count {} {
    if {![catch {exec nproc} count] && [string is integer -strict $count] && $count > 0} {
        return $count
    }
    return 1
}

# Runs the batch of CONFIG; returns the exit status. Every file is read in
# a worker process, at -j 1 and for a single file too: a decoder that
# aborts its process (Img does on some damaged TIFFs) then costs that file
# alone. The workers start once and are started anew only after one ends.
# SINGLE: the one file of a run without -o, which has no summary.
proc ::vekphoto::run_batch {config {single 0}} {
    variable ::vekphoto::batch::state
    set files [dict get $config files]
    set total [llength $files]
    set jobs [dict get $config jobs]
    if {$jobs eq ""} {
        set jobs [cpu_count]
    }
    set jobs [expr {min($jobs, $total)}]
    array unset state
    array set state [list config $config total $total next 0 reported 0 failed 0 \
        warned 0 written {} pending {} progress [expr {!$single && [stderr_is_terminal]}] \
        start [clock milliseconds] workers {} idle {} done 0]
    if {![batch::start_workers $jobs]} {
        set inputs [input_index $files]
        for {set index 0} {$index < $total} {incr index} {
            set input [lindex $files $index]
            if {$state(progress)} {
                puts -nonewline stderr "\[[expr {$index + 1}]/$total\] [shown $input] ... "
                flush stderr
            }
            set file_start [clock milliseconds]
            set outcome [batch::own_outcome $index]
            if {$outcome eq ""} {
                set outcome [process $config $input [batch::output $index] $inputs]
            }
            batch::finished $index $outcome \
                [expr {([clock milliseconds] - $file_start) / 1000.0}] 1
        }
    } else {
        batch::dispatch
        while {!$state(done)} {
            vwait ::vekphoto::batch::state(done)
        }
        batch::stop_workers
    }
    if {!$single} {
        set seconds [expr {([clock milliseconds] - $state(start)) / 1000.0}]
        set written [expr {$total - $state(failed)}]
        set warned [expr {$state(warned) == 0 ? ""
            : " ($state(warned) with [expr {$state(warned) == 1 ? "a warning" : "warnings"}])"}]
        say [format "%d %s, %d written%s, %d failed, %.2f s" $total \
            [expr {$total == 1 ? "file" : "files"}] $written $warned $state(failed) $seconds]
    }
    return [expr {$state(failed) > 0}]
}

proc ::vekphoto::batch::output {index} {
    variable state
    return [::vekphoto::batch_output $state(config) [lindex [dict get $state(config) files] $index]]
}

# The outcome of file INDEX when its output is the result of an earlier
# file that was written, else "".
proc ::vekphoto::batch::own_outcome {index} {
    variable state
    set output [output $index]
    set key [file normalize $output]
    if {[dict exists $state(written) $key]} {
        return [::vekphoto::failed $output \
            "would overwrite the result of [dict get $state(written) $key]"]
    }
    return ""
}

# Notes the OUTCOME of file INDEX, which took SECONDS, and reports every
# file up to the first that is not finished. IN_LINE: its progress line
# was begun before it ran.
proc ::vekphoto::batch::finished {index outcome seconds {in_line 0}} {
    variable state
    set state(result,$index) [list $outcome $seconds $in_line]
    set key [file normalize [output $index]]
    dict unset state(pending) $key
    if {[dict get $outcome failure] eq ""} {
        dict set state(written) $key [lindex [dict get $state(config) files] $index]
    }
    while {[info exists state(result,$state(reported))]} {
        lassign $state(result,$state(reported)) outcome seconds in_line
        unset state(result,$state(reported))
        set ok [expr {[dict get $outcome failure] eq ""}]
        incr state(reported)
        if {!$ok} {
            incr state(failed)
        } elseif {[llength [dict get $outcome warnings]] > 0} {
            incr state(warned)
        }
        if {$state(progress)} {
            if {!$in_line} {
                puts -nonewline stderr "\[$state(reported)/$state(total)\] [::vekphoto::shown \
                    [lindex [dict get $state(config) files] [expr {$state(reported) - 1}]]] ... "
            }
            puts stderr "[expr {$ok ? [format "%.2f s" $seconds] : "failed"}][eta]"
        }
        ::vekphoto::report $outcome
    }
    if {$state(reported) == $state(total)} {
        set state(done) 1
    }
}

# ", about N s left" from the pace so far, or "" at the end.
proc ::vekphoto::batch::eta {} {
    variable state
    set left [expr {$state(total) - $state(reported)}]
    if {$left == 0} {
        return ""
    }
    set elapsed [expr {([clock milliseconds] - $state(start)) / 1000.0}]
    return [format ", about %d s left" [expr {int(ceil($elapsed / $state(reported) * $left))}]]
}

# Starts COUNT workers; returns 0 when not even one could be started.
proc ::vekphoto::batch::start_workers {count} {
    variable state
    for {set n 0} {$n < $count} {incr n} {
        if {[catch {start_worker} message]} {
            if {[llength $state(workers)] == 0} {
                ::vekphoto::say "cannot start a worker ($message): the files one after the other"
                return 0
            }
            break
        }
    }
    return 1
}

# A worker: this script with --worker and the same words, on the same
# display; it notes the partial file it writes in a note of its own beside
# the batch's, which the sh part removes on a signal too. Its stderr comes
# through a pipe of its own: what a decoder says as it aborts the worker
# tells how its file failed, and is no message for the user as it stands.
proc ::vekphoto::batch::start_worker {} {
    global env
    variable state
    set saved [expr {[info exists env(VEKPHOTO_WRITING)] ? $env(VEKPHOTO_WRITING) : ""}]
    set note ""
    if {$saved ne "" && [file exists $saved]} {
        set note $saved.[llength $state(workers)][clock clicks]
        close [open $note w]
        set env(VEKPHOTO_WRITING) $note
    }
    lassign [chan pipe] errors errors_in
    try {
        set channel [open |[list [info nameofexecutable] [file normalize [info script]] \
            --words-on-stdin 2>@ $errors_in] r+]
    } on error {message options} {
        catch {file delete -- $note}
        close $errors
        return -options $options $message
    } finally {
        close $errors_in
        if {$saved ne ""} {
            set env(VEKPHOTO_WRITING) $saved
        }
    }
    fconfigure $channel -encoding utf-8 -translation lf -blocking 0 -buffering line
    fconfigure $errors -blocking 0 -translation binary
    set state(buffer,$channel) ""
    set state(job,$channel) ""
    set state(decoding,$channel) 0
    set state(errors,$channel) $errors
    set state(said,$channel) ""
    set state(note,$channel) $note
    set state(pid,$channel) [pid $channel]
    # The words go down the pipe, not in the environment (a variable holds
    # at most 128 KB on Linux) nor on the command line (where a name such
    # as ">x.png" would be a redirection). Written now, a dead worker shows
    # as the end of its channel.
    catch {puts $channel [linsert $::vekphoto::arguments 0 --worker]}
    lappend state(workers) $channel
    lappend state(idle) $channel
    fileevent $channel readable [list ::vekphoto::batch::answer $channel]
    fileevent $errors readable [list ::vekphoto::batch::heard $channel]
}

# What the worker on CHANNEL wrote to its stderr: kept (its last 16 KB)
# until its file is done.
proc ::vekphoto::batch::heard {channel} {
    variable state
    set errors $state(errors,$channel)
    if {[catch {read $errors} text] || [eof $errors]} {
        fileevent $errors readable {}
    }
    append state(said,$channel) $text
    set state(said,$channel) [string range $state(said,$channel) end-16383 end]
}

# Passes on what the worker on CHANNEL said on stderr, for a file it
# finished.
proc ::vekphoto::batch::pass_on {channel} {
    variable state
    if {$state(said,$channel) ne ""} {
        puts -nonewline stderr $state(said,$channel)
        flush stderr
        set state(said,$channel) ""
    }
}

# Hands out files to idle workers, in the order of the inputs. A file whose
# output an earlier unfinished file writes too waits for it, so that it
# fails as it would one after the other.
proc ::vekphoto::batch::dispatch {} {
    variable state
    while {$state(next) < $state(total)} {
        set index $state(next)
        set key [file normalize [output $index]]
        if {[dict exists $state(pending) $key]} {
            return
        }
        set outcome [own_outcome $index]
        if {$outcome ne ""} {
            incr state(next)
            finished $index $outcome 0.0
            continue
        }
        if {[llength $state(idle)] == 0} {
            if {[llength $state(workers)] == 0 && [catch {start_worker} message]} {
                # Not one worker left: the rest fail rather than wait.
                incr state(next)
                finished $index [::vekphoto::failed \
                    [lindex [dict get $state(config) files] $index] \
                    "cannot start a worker: $message"] 0.0
                continue
            }
            if {[llength $state(idle)] == 0} {
                return
            }
        }
        set state(idle) [lassign $state(idle) channel]
        dict set state(pending) $key $index
        set state(job,$channel) $index
        incr state(next)
        if {[catch {puts $channel [list $index [lindex [dict get $state(config) files] $index] \
                [output $index]]}]} {
            # The worker is gone: its file fails as it would at its end.
            worker_ended $channel
            return
        }
    }
}

# A worker's answer: {index outcome seconds}, or its end. An answer that
# is no such list ends the worker as its death would.
proc ::vekphoto::batch::answer {channel} {
    variable state
    if {[catch {gets $channel line} count] || $count < 0} {
        if {[catch {eof $channel} ended] || $ended} {
            worker_ended $channel
        }
        return
    }
    append state(buffer,$channel) $line
    if {![info complete $state(buffer,$channel)]} {
        append state(buffer,$channel) \n
        return
    }
    set answer $state(buffer,$channel)
    set state(buffer,$channel) ""
    if {![catch {llength $answer} words] && $words == 3 && [lindex $answer 1] eq "decoding"
            && [lindex $answer 0] eq $state(job,$channel)} {
        set state(decoding,$channel) [string is true -strict [lindex $answer 2]]
        return
    }
    if {[catch {
        lassign $answer index outcome seconds
        expr {$index == $state(job,$channel) && [dict exists $outcome notes]
            && [dict exists $outcome warnings] && [dict exists $outcome failure]
            && [string is double -strict $seconds]}
    } sound] || !$sound} {
        catch {exec kill -KILL {*}$state(pid,$channel)}
        worker_ended $channel
        return
    }
    set state(job,$channel) ""
    set state(decoding,$channel) 0
    pass_on $channel
    lappend state(idle) $channel
    finished $index $outcome $seconds
    dispatch
}

# A worker that ended, at any moment: its file fails, named with how, its
# partial file is removed, and the others go on (a new worker in its place
# while files are left).
proc ::vekphoto::batch::worker_ended {channel} {
    variable state
    set index $state(job,$channel)
    set decoding $state(decoding,$channel)
    set state(workers) [lsearch -all -inline -not -exact $state(workers) $channel]
    set state(idle) [lsearch -all -inline -not -exact $state(idle) $channel]
    unset state(job,$channel) state(buffer,$channel) state(decoding,$channel)
    # Blocking, close waits for the worker and tells how it ended.
    set signal ""
    catch {fconfigure $channel -blocking 1}
    if {[catch {close $channel} message options]
            && [lindex [dict get $options -errorcode] 0] eq "CHILDKILLED"} {
        set signal [lindex [dict get $options -errorcode] 2]
    }
    heard $channel
    set said $state(said,$channel)
    catch {close $state(errors,$channel)}
    unset state(errors,$channel) state(said,$channel)
    forget_note $channel $index
    if {$index ne ""} {
        set input [lindex [dict get $state(config) files] $index]
        finished $index [::vekphoto::failed $input [crash_reason $input $signal $said \
            $decoding]] 0.0
        if {$state(next) < $state(total)} {
            catch {start_worker}
        }
    }
    dispatch
}

# Why the file INPUT failed when its worker ended by SIGNAL ("" for none
# known) after it wrote SAID on stderr; DECODING: while the file was
# being decoded.
proc ::vekphoto::batch::crash_reason {input signal said decoding} {
    if {[string match "*unable to alloc*" $said] || [string match "*unable to realloc*" $said]} {
        return "memory ran out while [expr {$decoding ? "decoding" : "transforming or writing"}] it"
    }
    if {$decoding && $signal in {SIGABRT SIGSEGV SIGBUS SIGFPE SIGILL}} {
        set format ""
        if {![catch {open $input rb} file]} {
            catch {set format [::veklimits::signature [read $file 4096]]}
            close $file
        }
        set decoder [expr {$format eq "" ? "the decoder" : "the [string toupper $format] decoder"}]
        return "cannot read: $decoder crashed on it; the file is likely damaged"
    }
    return "internal error: its worker ended"
}

proc ::vekphoto::batch::stop_workers {} {
    variable state
    foreach channel $state(workers) {
        catch {fconfigure $channel -blocking 1}
        catch {close $channel}
        heard $channel
        pass_on $channel
        catch {close $state(errors,$channel)}
        forget_note $channel ""
    }
    set state(workers) {}
}

# Ends the batch at once, after an error that nothing caught: each worker
# killed, its partial file and its note removed.
proc ::vekphoto::batch::abandon {} {
    variable state
    if {![info exists state(workers)]} {
        return
    }
    foreach channel $state(workers) {
        catch {exec kill -KILL {*}$state(pid,$channel)}
        catch {close $channel}
        catch {forget_note $channel $state(job,$channel)}
    }
    set state(workers) {}
}

# Removes the note of the worker on CHANNEL and, when it ended with file
# INDEX unfinished, the partial file it may have left: the name
# ::vekshared::write_file gives it, whether or not the note came to say
# so. Nothing here may fail: it runs in an event handler.
proc ::vekphoto::batch::forget_note {channel index} {
    variable state
    set note $state(note,$channel)
    set worker [lindex $state(pid,$channel) end]
    unset state(note,$channel) state(pid,$channel)
    if {$index ne ""} {
        catch {file delete -- [::vekshared::as_file [output $index].partial-$worker]}
    }
    if {$note ne ""} {
        catch {file delete -- $note}
    }
}

# The worker's side: each line {index input output} gets {index outcome
# seconds} back.
proc ::vekphoto::worker_main {config} {
    variable ::vekphoto::batch::request
    fconfigure stdout -encoding utf-8 -translation lf
    set files [dict get $config files]
    if {[dict get $config dir] eq ""} {
        # A single file: the second word is its output.
        set files [lrange $files 0 0]
    }
    set inputs [input_index $files]
    while {[set request [read_message stdin]] ne ""} {
        lassign $request index input output
        set start [clock milliseconds]
        set outcome [process $config $input $output $inputs]
        puts [list $index $outcome [expr {([clock milliseconds] - $start) / 1000.0}]]
        flush stdout
    }
    return 0
}

# Tells the batch that the file at hand is being decoded (DECODING 1) or no
# longer (0): a worker that ends meanwhile ended in its decoder. Nothing
# outside a worker.
proc ::vekphoto::decoding {decoding} {
    variable ::vekphoto::batch::request
    if {[info exists request] && $request ne ""} {
        puts [list [lindex $request 0] decoding $decoding]
        flush stdout
    }
}

# The next message on CHANNEL: lines up to a complete Tcl list, or "" at
# its end.
proc ::vekphoto::read_message {channel} {
    fconfigure $channel -encoding utf-8 -translation lf
    set message ""
    while {[gets $channel line] >= 0} {
        append message $line
        if {[info complete $message]} {
            return $message
        }
        append message \n
    }
    return ""
}

# The inputs of a batch by name and by file, so that finding whether an
# output is one of them takes one look-up, however many there are.
proc ::vekphoto::input_index {files} {
    set index [dict create]
    foreach file $files {
        dict set index name,[file normalize $file] $file
        if {![catch {file stat $file info}]} {
            dict set index file,$info(dev),$info(ino) $file
        }
    }
    return $index
}

# The input of INDEX that OUTPUT is (by name, or the same file through a
# link), or "".
proc ::vekphoto::overwritten_input {index output} {
    set key name,[file normalize $output]
    if {[dict exists $index $key]} {
        return [dict get $index $key]
    }
    if {[catch {file stat $output info}]} {
        return ""
    }
    set key file,$info(dev),$info(ino)
    if {[dict exists $index $key]} {
        return [dict get $index $key]
    }
    return ""
}
