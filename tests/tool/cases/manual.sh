# The manual page and the bash completion, generated from the help texts as the build does:
# the page renders without a warning and holds every line of every help text; the completion
# offers the commands, each command's options and files where an option takes one.
bash "$CASES/../../../tools/zel/doc/generate-docs" . "$ZEL" || echo "generation failed"
groff -man -Tascii -ww -z zel.1 2>&1 | sed 's/^/groff: /'
# Without hyphenation and on long lines, whitespace aside, each help line reads as it is.
groff -man -Tascii -rHY=0 -rLL=300n -P-cbou zel.1 | tr -s ' \n' '  ' >page.txt
normalized() { sed 's/^Usage: //; s/^ *//' | tr -s ' ' | grep -v '^$'; }
for command in "" $(zel --help | awk '/^Commands:$/ { inside = 1; next } inside && /^$/ { exit } inside { print $1 }'); do
    missing=0
    # shellcheck disable=SC2086  # no command is no argument: zel --help
    while IFS= read -r line; do
        grep -qF -- "$line" page.txt || { echo "  not in the page: $line"; missing=$((missing + 1)); }
    done < <(zel $command --help | normalized)
    echo "zel ${command:+$command }--help: $([ $missing = 0 ] && echo "every line in the page" || echo "$missing lines missing")"
done
# The synopsis holds every usage line of every help text: the "Usage:" lines and each indented
# line that follows them, before the first line of text.
groff -man -Tascii -rHY=0 -rLL=300n -P-cbou zel.1 | sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p' | tr -s ' ' >synopsis.txt
missing=0
for command in "" $(zel --help | awk '/^Commands:$/ { inside = 1; next } inside && /^$/ { exit } inside { print $1 }'); do
    # shellcheck disable=SC2086  # no command is no argument: zel --help
    while IFS= read -r line; do
        grep -qxF -- " $line" synopsis.txt || { echo "  not in the synopsis: $line"; missing=$((missing + 1)); }
    done < <(zel $command --help | awk '/^Usage: / || (usage && /^ /) { usage = 1; print; next } { exit }' |
        sed 's/^Usage: //; s/^ *//' | tr -s ' ')
done
echo "synopsis: $([ $missing = 0 ] && echo "every usage line of every help text" || echo "$missing usage lines missing")"
head -n 2 zel.1 | cut -c1-60

# complete_line WORDS...: what the completion offers for the last word, sorted, on one line.
# shellcheck source=/dev/null  # written by generate-docs above
. ./zel.bash
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _zel
    echo "zel ${*:2}| -> $(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' ')"
}
make_programs
mkdir kernels
complete_line zel ''
complete_line zel v
complete_line zel --
complete_line zel pack --ver
complete_line zel pack --o
complete_line zel pack -o a
complete_line zel pack --output = b
complete_line zel pack --version ''
complete_line zel list -n z
complete_line zel verify --
complete_line zel build --device ''
complete_line zel build --d
complete_line zel info k
complete_line zel frob ''
