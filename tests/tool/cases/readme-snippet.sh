# The README's "Using it" blocks, C and C++, are line for line the snippets that
# examples/using_it.c and using_it.cpp build between their marks (without the marks'
# indentation), which the end-to-end tests run.
source_dir=$CASES/../../..
for language in c cpp; do
    awk -v fence="\`\`\`$language" '/^## / { section = ($0 == "## Using it"); next }
        section && $0 == fence { block = 1; next } block && /^```$/ { exit } block' \
        "$source_dir/README.md" >shown.txt
    awk '/README "Using it" ends/ { exit }
         inside { print substr($0, 1, indent) ~ /^ *$/ ? substr($0, indent + 1) : $0 }
         /README "Using it" begins/ { inside = 1; indent = match($0, /[^ ]/) - 1 }' \
        "$source_dir/examples/using_it.$language" >built.txt
    if [ -s shown.txt ] && cmp -s shown.txt built.txt; then
        echo "README \"Using it\" ($language): the snippet examples/using_it.$language builds"
    else
        echo "README \"Using it\" ($language): differs from examples/using_it.$language"
        diff shown.txt built.txt
    fi
done
