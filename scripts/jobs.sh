# Sourced by the build scripts: the number of parallel jobs for builds and tests. -j N or
# --jobs N on the script's command line (taken out of "$@" by take_jobs_option), else
# $ZUNTGA_JOBS, else every core, so that a shared machine can be left some.
jobs=${ZUNTGA_JOBS:-$(nproc 2>/dev/null || echo 2)}
rest=()
take_jobs_option() {
  rest=()
  while [ $# -gt 0 ]; do
    case $1 in
      -j|--jobs)
        [ $# -ge 2 ] || { echo "$1 needs a number" >&2; exit 2; }
        jobs=$2; shift 2 ;;
      -j*) jobs=${1#-j}; shift ;;
      --jobs=*) jobs=${1#--jobs=}; shift ;;
      *) rest+=("$1"); shift ;;
    esac
  done
  case $jobs in
    ''|*[!0-9]*|0) echo "the job count must be a positive number, not '$jobs'" >&2; exit 2 ;;
  esac
}
