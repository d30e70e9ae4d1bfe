# A write that fails on the way (a full disk, here /dev/full) is reported with the system's
# reason, and the file it began is removed: no cut-off database is left for an open to find.
make_programs
ln -s /dev/full full.zel
run zel pack -f -o full.zel add=add.cl
[ -e full.zel ] || [ -L full.zel ] || echo "full.zel removed"
