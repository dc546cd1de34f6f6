# bash completion for morvane-cli and morvane

_morvane_files() {
    # Databases are often named without their usual extension, so every file is offered.
    if declare -F _filedir >/dev/null; then
        _filedir "$@"
    else
        local IFS=$'\n'
        if [[ "${1:-}" == -d ]]; then
            COMPREPLY+=($(compgen -d -- "$cur"))
        else
            COMPREPLY+=($(compgen -f -- "$cur"))
        fi
    fi
}

_morvane_cli() {
    local cur prev
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    COMPREPLY=()

    local commands="info pages relations generators page extract metadata rebuild check stats salvage copy-page set-allocated rebuild-pointer-page undo"
    local opening="--page-size --file --delta --help"
    local repairing="--dry-run --journal --force"

    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local command="${COMP_WORDS[1]}"

    # The value of the option before the cursor.
    case "$prev" in
        --page-size) COMPREPLY=($(compgen -W "1024 2048 4096 8192 16384 32768" -- "$cur")); return ;;
        --types) COMPREPLY=($(compgen -W "0 1 2 3 4 5 6 7 8 9 10" -- "$cur")); return ;;
        --sort) COMPREPLY=($(compgen -W "page type flags" -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W "csv sql text" -- "$cur")); return ;;
        --versions) COMPREPLY=($(compgen -W "current all" -- "$cur")); return ;;
        --blobs) COMPREPLY=($(compgen -W "content id" -- "$cur")); return ;;
        --relation|-t) return ;;
        --delta|--journal|--formats-from|--left-out) _morvane_files; return ;;
        --file)
            # N=PATH: the path after the sign is a file.
            if [[ "$cur" == *=* ]]; then
                local number="${cur%%=*}="
                cur="${cur#*=}"
                _morvane_files
                COMPREPLY=("${COMPREPLY[@]/#/$number}")
            fi
            return ;;
    esac

    local options
    case "$command" in
        info|relations|generators) options="$opening --json" ;;
        pages) options="$opening --types --relation --sort --json" ;;
        page) options="$opening --hex --spans --main --json" ;;
        extract) options="$opening --format --versions --provenance --blobs" ;;
        check) options="$opening --json" ;;
        metadata) options="$opening" ;;
        rebuild) options="$opening --left-out" ;;
        stats) options="$opening -a -d -h -i -r -s -t --json" ;;
        salvage) options="$opening --formats-from" ;;
        copy-page|set-allocated) options="$opening $repairing" ;;
        rebuild-pointer-page) options="$opening $repairing --renumber" ;;
        undo) options="--dry-run --help" ;;
        *) return ;;
    esac

    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    # The positional arguments so far, options and their values left out.
    local i word positional=0
    for ((i = 2; i < COMP_CWORD; i++)); do
        word="${COMP_WORDS[i]}"
        case "$word" in
            --page-size|--types|--relation|--sort|--format|--versions|--blobs|--delta|--journal|--formats-from|--left-out|--file|-t) ((i++)) ;;
            -*) ;;
            *) ((positional++)) ;;
        esac
    done

    case "$command:$positional" in
        salvage:1) _morvane_files -d ;;
        rebuild:1) _morvane_files ;;
        set-allocated:2) COMPREPLY=($(compgen -W "yes no" -- "$cur")) ;;
        *:0) _morvane_files ;;
        extract:1|page:1|copy-page:*|set-allocated:1|rebuild-pointer-page:1) ;;
    esac
}

_morvane_gui() {
    local cur="${COMP_WORDS[COMP_CWORD]}"
    COMPREPLY=()
    [[ $COMP_CWORD -eq 1 ]] && _morvane_files
}

complete -F _morvane_cli morvane-cli
complete -F _morvane_gui morvane
