# Bad usage: one line on stderr naming the command and the problem, exit code 2, nothing written.
make_programs
run zel
run zel frob
# A command one or two slips of typing away is suggested; an option is called one.
for misspelt in biuld lsit ls verfiy infoo pakc; do
    run zel $misspelt app.zel
done
run zel --bogus
run zel -x list
run zel pack add=add.cl
run zel pack -o app.zel
run zel pack add=add.cl -o
run zel pack -o app.zel --bogus add=add.cl
run zel pack -o app.zel add
run zel pack -o app.zel =add.cl
run zel pack -o app.zel add=
run zel pack -o app.zel add:class3=add.cl
run zel pack -o app.zel add:class1,class2=add.cl
run zel pack -o app.zel add:source,binary=add.cl
run zel pack -o app.zel add:,no-alias=add.cl
for version in 1.2.3 1.2.3.256 1.2.3.4.5 1.2..4 1.2.3.4x -1.2.3.4 0001.2.3.4 128.0.0.0; do
    run zel pack -o app.zel --version $version add=add.cl
done
# Texts one character too long for their fields (24 and 48 bytes with the terminator).
run zel pack -o app.zel --build-text1 'twenty-four characters!!' add=add.cl
run zel pack -o app.zel --build-text2 "$(printf '%048d' 0)" add=add.cl
SOURCE_DATE_EPOCH=soon run zel pack -o app.zel add=add.cl
run zel pack -o thirteenchars.zel add=add.cl
# Names no open could find: the library adds ".zel" to the name it is given.
for output in app.bin app app.ZEL app.zel.bak dir/.zel.x; do
    run zel pack -o $output add=add.cl
done
run zel pack -o app.zel --quiet add=add.cl
run zel list
run zel list --names
run zel info
run zel info --quiet a.zel
run zel verify
run zel verify -x a.zel
run zel verify --quiet
run zel build
run zel build app other
# shellcheck disable=SC2016  # a "$" in the value
run zel build app --device 'a$b'
run zel build app --dir 'x$'
run zel build app --device
run zel build --quiet
ls
