# bash completion for zuntga
_zuntga() {
    local cur prev words cword
    _init_completion 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    }
    local commands="info decode encode convert check demo help"
    local global="--plugin -q --quiet -n --no-clobber --sync --max-memory --version -h --help"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --plugin|--max-memory) ((i++)) ;;
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done
    case $prev in
        --plugin) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --max-memory|-j|--jobs|--shard) return ;;
        --depth) COMPREPLY=($(compgen -W "16 24 32" -- "$cur")); return ;;
        --type) COMPREPLY=($(compgen -W "rgb grey palette" -- "$cur")); return ;;
        --alpha) COMPREPLY=($(compgen -W "keep drop" -- "$cur")); return ;;
        -o|--output-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --files-from) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --to)
            case $command in
                decode) COMPREPLY=($(compgen -W "png pam ppm pgm" -- "$cur")) ;;
                encode) COMPREPLY=($(compgen -W "tga" -- "$cur")) ;;
                *) COMPREPLY=($(compgen -W "tga png pam ppm pgm" -- "$cur")) ;;
            esac
            return ;;
    esac
    local options
    case $command in
        "") COMPREPLY=($(compgen -W "$commands $global" -- "$cur")); return ;;
        info) options="--json --help" ;;
        decode) options="--to --alpha -j --jobs --partial --module-values --help" ;;
        encode) options="--depth --rle --type --to --module-values --help" ;;
        convert) options="-j --jobs -o --output-dir --to --depth --rle --type --partial --module-values -r --recursive --files-from -0 --null --shard --in-place --help" ;;
        check) options="-j --jobs --json --help" ;;
        demo) options="--help" ;;
        help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _zuntga zuntga
