# bash completion for quarnel                              -*- shell-script -*-
#
# The five switches first; then, word by word, the files each one takes:
# the archive of -l, -c, -x and -z is a .pak, -u reads a .pkz or .zip and
# writes a .pak, -z writes a .pkz, and -c and -x take a directory.
# Directories are offered with every file list, to walk into.

_quarnel()
{
    local cur prev words cword
    _init_completion || return

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W '-l -c -x -z -u' -- "$cur"))
        return
    fi
    case ${words[1]}:$cword in
        -[lcxz]:2 | -u:3) _filedir pak ;;
        -u:2) _filedir '@(pkz|zip)' ;;
        -z:3) _filedir pkz ;;
        -[cx]:3) _filedir -d ;;
    esac
} &&
    complete -F _quarnel quarnel
