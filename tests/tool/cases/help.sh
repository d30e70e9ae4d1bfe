# The main help in full; every command's help on stdout with exit 0, -h the same as --help.
run zel --help
zel -h | cmp -s - <(zel --help) || echo "-h differs from --help"
for command in pack list info verify build; do
    zel $command --help | head -1
    zel $command -h | cmp -s - <(zel $command --help) || echo "$command: -h differs from --help"
done
run zel --version
zel -V | cmp -s - <(zel --version) || echo "-V differs from --version"
