# shellcheck shell=bash
# Sourced by the scripts that build or run tests: kavu_jobs prints how many
# jobs they run at once, $KAVU_JOBS when it is set (fewer on a shared machine),
# else one per processor.
kavu_jobs() {
    if [[ -z "${KAVU_JOBS:-}" ]]; then
        nproc
    elif [[ "$KAVU_JOBS" =~ ^[1-9][0-9]*$ ]]; then
        echo "$KAVU_JOBS"
    else
        echo "KAVU_JOBS must be a whole number from 1 up, not '$KAVU_JOBS'" >&2
        return 1
    fi
}
