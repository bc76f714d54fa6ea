# shellcheck shell=bash
# Sourced by the scripts that build or run tests: kavu_jobs prints how many
# jobs they run at once: the value of the first of the variables named
# (default: KAVU_JOBS) that is set (fewer on a shared machine), else one per
# processor. A value that is not a whole number from 1 to kavu_max_jobs is
# refused in one line before it reaches cmake, make or ctest (cmake answers a
# huge one with its whole usage, and make hangs filling its job server's pipe).
kavu_max_jobs=1024
kavu_jobs() {
    local name
    for name in "${@:-KAVU_JOBS}"; do
        [[ -n "${!name:-}" ]] || continue
        if [[ "${!name}" =~ ^[1-9][0-9]{0,3}$ ]] && ((${!name} <= kavu_max_jobs)); then
            echo "${!name}"
            return 0
        fi
        echo "$name must be a whole number from 1 to $kavu_max_jobs, not '${!name}'" >&2
        return 1
    done
    nproc
}
