#!/bin/sh
# Prints the BUILT-IN FILTERS section of kavu-integrity-cli's manual page, for
# help2man's --include: the lists as "PROGRAM check --show-filters" prints them,
# so that the page always shows the program's own lists.
set -eu
program=$1
cat <<'TEXT'
[BUILT-IN FILTERS]
A listed path is dropped when an ignore pattern matches all of it and no force
pattern does. \fBcheck\fR starts from these lists unless \fB\-\-window\-filters\fR or
\fB\-\-no\-filters\fR is given, and says on standard error how many listed files
the built-in ignore list dropped; \fBcheck \-\-show\-filters\fR prints them:
.PP
.nf
TEXT
"$program" check --show-filters | sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e 's/^/  /'
printf '.fi\n'
