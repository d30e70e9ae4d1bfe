# The guide quotes every help text of the tool as it is.
guide=$CASES/../../../docs/guide.md
for command in "" pack list info verify build status clean; do
    marker="<!-- zel ${command:+$command }--help -->"
    awk -v marker="$marker" '$0 == marker { found = 1; next }
        found && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$guide" >quoted.txt
    zel $command --help | tr -d '\r' >actual.txt
    if [ -s quoted.txt ] && cmp -s quoted.txt actual.txt; then
        echo "zel ${command:+$command }--help: as the guide quotes it"
    else
        echo "zel ${command:+$command }--help: differs from the guide"
        diff quoted.txt actual.txt
    fi
done
