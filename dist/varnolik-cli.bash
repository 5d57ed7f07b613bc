# bash completion for varnolik-cli: its commands, each command's options, directories after -C
# and --vdir, files after -o and for import and resolve, and after remind --exec a command and its
# arguments. Installed as share/bash-completion/completions/varnolik-cli, where bash-completion
# loads it the first time varnolik-cli is completed; it needs nothing of bash-completion's own.

# What compgen offers, one a line, so that a name with a blank in it stays one.
_varnolik_cli_reply() {
    mapfile -t COMPREPLY < <(compgen "$@")
}

_varnolik_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev= i word command= exec_at=0
    COMPREPLY=()
    # bash splits --vdir=DIR at the =: the option is then the word before it.
    if [[ $cur == "=" ]]; then
        cur=
        prev=${COMP_WORDS[COMP_CWORD - 1]}
    elif ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[COMP_CWORD - 1]} == "=" ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif ((COMP_CWORD > 0)); then
        prev=${COMP_WORDS[COMP_CWORD - 1]}
    fi

    # The command is the first word that is neither an option nor -C's directory.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $command ]]; then
            case $word in
                -C) ((i++)) ;;
                -*) ;;
                *) command=$word ;;
            esac
        elif [[ $command == remind && $word == --exec ]]; then
            exec_at=$i
            break
        fi
    done

    # After remind --exec, the rest of the line is a command and its arguments.
    if ((exec_at > 0)); then
        if ((COMP_CWORD == exec_at + 1)); then
            _varnolik_cli_reply -c -- "$cur"
        else
            compopt -o filenames 2>/dev/null
            _varnolik_cli_reply -f -- "$cur"
        fi
        return 0
    fi

    case $prev in
        -C | --vdir)
            compopt -o filenames 2>/dev/null
            _varnolik_cli_reply -d -- "$cur"
            return 0
            ;;
        -o)
            if [[ $command == export ]]; then
                compopt -o filenames 2>/dev/null
                _varnolik_cli_reply -f -- "$cur"
                return 0
            fi
            ;;
        --from | --to | --days | --within)
            # A date, a count or a duration: nothing to offer.
            return 0
            ;;
    esac

    local options
    case $command in
        "") options="-h --help --version -C" ;;
        list) options="-h --help --from --days --json" ;;
        notes) options="-h --help --json" ;;
        search) options="-h --help --from --to --json" ;;
        remind) options="-h --help --within --watch --dry-run --exec" ;;
        export) options="-h --help --from --to --floating -o --vdir" ;;
        import) options="-h --help --from --to --dry-run --replace" ;;
        sync) options="-h --help --vdir --dry-run --force" ;;
        resolve) options="-h --help" ;;
        help) options="-h --help" ;;
        *) return 0 ;;
    esac

    if [[ $cur == -* ]]; then
        _varnolik_cli_reply -W "$options" -- "$cur"
    elif [[ -z $command ]]; then
        _varnolik_cli_reply -W "list notes search remind export import sync resolve help" -- "$cur"
    elif [[ $command == help ]]; then
        _varnolik_cli_reply -W "list notes search remind export import sync resolve" -- "$cur"
    elif [[ $command == import || $command == resolve ]]; then
        # iCalendar files, and directories on the way to them.
        compopt -o filenames 2>/dev/null
        _varnolik_cli_reply -f -- "$cur"
    fi
    return 0
}

complete -F _varnolik_cli varnolik-cli
