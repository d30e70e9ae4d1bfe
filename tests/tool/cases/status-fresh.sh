# status against what "$FRESH$" compares: a repack at the same version with other build fields
# makes the cache stale; the install database by path; and a cache whose install database is
# gone, marked orphaned.
make_programs
install_app --version 1.0.0.0 --build-text1 first add=add.cl
zel_standin build app >/dev/null 2>&1
run zel_standin status app

# The same version again, once with another build text, once with another build time.
zel pack -f -o "pf/ZYVRA PRELT/bin/app.zel" --version 1.0.0.0 --build-text1 second add=add.cl
run zel_standin status app
run zel_standin status app --json | sed 's/"detail": ".*"/"detail": .../'
zel pack -f -o "pf/ZYVRA PRELT/bin/app.zel" --version 1.0.0.0 --build-text1 first add=add.cl
run zel_standin status app
SOURCE_DATE_EPOCH=1700000100 zel pack -f -o "pf/ZYVRA PRELT/bin/app.zel" --version 1.0.0.0 --build-text1 first \
    add=add.cl
run zel_standin status app
# Without the runtime's device nothing tells what "$FRESH$" would find.
run zel status app

# The install database by path, as zel build takes it; with --dir it is refused.
run zel_standin status "pf/ZYVRA PRELT/bin/app.zel" | sed -E "s|([A-Z]:)?$PWD|.|"
run zel_standin status "$PWD/pf/ZYVRA PRELT/bin/app.zel" --dir x
run zel_standin clean "pf/ZYVRA PRELT/bin/app.zel" --unfinished
# --outdated takes a stale cache.
run zel_standin clean "pf/ZYVRA PRELT/bin/app.zel" --outdated

# A valid cache without its install database: an open still uses it; status marks it.
zel_standin build app >/dev/null 2>&1
rm "pf/ZYVRA PRELT/bin/app.zel"
run zel_standin status app
