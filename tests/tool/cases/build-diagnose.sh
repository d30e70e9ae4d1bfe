# build diagnostics: after the library's message, the entry that failed by name (with a pack
# manifest) or by index and hash, its build log from the runtime, and what the unfinished cache
# left behind means; the database given as DIR/NAME.zel.
make_programs
printf 'kernel void k() {}\n#error broken\n' >broken.cl
printf 'ok=add.cl\nbroken:no-alias=broken.cl\nlater=add.cl\n' >programs.txt
install_app -m programs.txt
run build_quietly app --names programs.txt
# The cache it left is one a build failed on, as the record beside its lock tells status: opens
# without "$WAIT$" take it for a build at work until it is 900 seconds old, then rebuild it. (The
# seconds since the failure are left out, and the wait's minutes may turn over meanwhile.)
status_since() {
    zel status app | sed 's/failed on it [0-9]* s ago/failed on it N s ago/; s/wait 1[45] min more/wait 15 min more/'
    echo "[exit ${PIPESTATUS[0]}]"
}
status_since
age pd/ZYVRA/ZEL/app_Ondrel.zel 1000
status_since
# Clean takes it, and the next build fails the same way.
run zel clean app --unfinished
run build_quietly app -n programs.txt
rm pd/ZYVRA/ZEL/app_Ondrel.zel

# A failing entry in a table of more than 100, where the library's progress number is shared by
# two entries (80 for entries 120 and 121): the one that fails is found among them.
for i in $(seq 150); do echo "p$i=add.cl"; done >many.txt
sed -i 's/^p122=add.cl$/p122=broken.cl/' many.txt
zel pack -o "pf/ZYVRA PRELT/bin/many.zel" -m many.txt
run build_quietly many -n many.txt

# A class 2 entry is not built on a class 1 device: the failing one is the next one built.
printf 'skipped:class2=broken.cl\nbad:class1=broken.cl\n' >classes.txt
zel pack -o "pf/ZYVRA PRELT/bin/classes.zel" -m classes.txt
run build_quietly classes -n classes.txt

# A binary the runtime refuses: named too, with no build log, since no build ran.
printf 'ok=add.cl\nblob=blob.bin\n' >binary.txt
zel pack -o "pf/ZYVRA PRELT/bin/binary.zel" -m binary.txt
run build_quietly binary -n binary.txt

# DIR/NAME.zel: that very file, whatever is installed.
mkdir -p dist
zel pack -o dist/app.zel add=add.cl
# The directory is made absolute (under Wine the current directory has a drive letter).
for operand in dist/app.zel ./missing.zel; do
    build_quietly $operand 2>err.txt
    echo "[exit $?]"
    sed "s|[A-Z]:$PWD|PWD|; s|$PWD|PWD|" err.txt >&2
done
run build_quietly dist/app.zel --dir x
# shellcheck disable=SC2016  # a "$" in the name
run build_quietly 'di$t/app.zel'
