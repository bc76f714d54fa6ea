#!/bin/sh
# Runs as the program help2man reads: "help-with-commands.sh PROGRAM --help"
# prints PROGRAM --help followed by COMMAND --help of every command that help
# lists, arranged the way help2man reads them:
# - the usage line of each command joins the main one ("or:" lines: SYNOPSIS);
# - each command's text becomes a section named after the command ("*check*");
# - the exit status table, which every help repeats, is kept once, as the
#   section EXIT STATUS.
# "help-with-commands.sh PROGRAM --version" is PROGRAM --version.
set -eu
program=$1
shift
if [ "${1:-}" != --help ]; then
    exec "$program" "$@"
fi

main=$("$program" --help)
# The commands are the indented words of the "Commands:" block.
commands=$(printf '%s\n' "$main" | awk '
    /^Commands:/ { inside = 1; next }
    inside && /^$/ { exit }
    inside && /^  [a-z]/ { print $1 }')

# Splits one help text: its usage lines go to the file usage, the text without
# them and without the exit status table to standard output, and the table,
# with "split_help keep", to the file status.
split_help() {
    awk -v usage="$work/usage" -v status="$work/status" -v keep="${1:-}" '
        NR == 1 && /^Usage: / { sub(/^Usage: +/, ""); print >>usage; inusage = 1; next }
        inusage && /^ +or: / { sub(/^ +or: +/, ""); print >>usage; next }
        { inusage = 0 }
        /^Exit status:$/ { instatus = 1; next }
        instatus && /^$/ { instatus = 0; next }
        instatus { if (keep) print >>status; next }
        { print }'
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' "$main" | split_help keep >"$work/main"
for command in $commands; do
    "$program" "$command" --help | split_help >"$work/command-$command"
done

awk 'NR == 1 { print "Usage: " $0; next } { print "  or:  " $0 }' "$work/usage"
cat "$work/main"
for command in $commands; do
    printf '\n*%s*\n\n' "$command"
    cat "$work/command-$command"
done
if [ -s "$work/status" ]; then
    printf '\n*Exit status*\n\n'
    cat "$work/status"
fi
