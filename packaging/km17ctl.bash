# bash completion for km17ctl. Commands and options come from "km17ctl --help", so a new command
# completes without touching this file.

_km17ctl_help_words() {
    local help
    help=$("${1:-km17ctl}" --help 2>/dev/null) || return
    case $2 in
    options) grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u ;;
    commands) sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\).*/\1/p' <<<"$help" ;;
    esac
}

_km17ctl() {
    local cur prev words cword
    _init_completion || return

    case $prev in
    --simulate)
        COMPREPLY=($(compgen -W 'KM KN KR' -- "$cur"))
        return
        ;;
    --port)
        COMPREPLY=($(compgen -f -- "${cur:-/dev/tty}"))
        return
        ;;
    --folder)
        _filedir -d
        return
        ;;
    --template)
        _filedir seq
        return
        ;;
    --report)
        _filedir csv
        return
        ;;
    --clock)
        COMPREPLY=($(compgen -W 'now' -- "$cur"))
        return
        ;;
    --certificate | --out)
        _filedir pdf
        return
        ;;
    --irda | --settings | --timeout | --retry | --count | --from | --to | --cylinder | --gas | --conc | --unit | \
        --expires | --at | --db | --within)
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_km17ctl_help_words "${words[0]}" options)" -- "$cur"))
        return
    fi

    # The first word that is neither an option nor an option's value is the command.
    local i command=
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
        --port | --irda | --simulate | --settings | --timeout | --retry | --folder | --count | --from | --to | \
            --db | --template | --clock | --report | --cylinder | --certificate | --within)
            ((i++))
            ;;
        -*) ;;
        *)
            command=${words[i]}
            break
            ;;
        esac
    done

    case $command in
    '')
        COMPREPLY=($(compgen -W "$(_km17ctl_help_words "${words[0]}" commands)" -- "$cur"))
        ;;
    read | write | dump-flash | dump-list)
        _filedir
        ;;
    clock)
        COMPREPLY=($(compgen -W 'now' -- "$cur"))
        ;;
    fleet)
        if [[ $prev == fleet ]]; then
            COMPREPLY=($(compgen -W 'export import' -- "$cur"))
        else
            _filedir csv
        fi
        ;;
    esac
} &&
    complete -F _km17ctl km17ctl
