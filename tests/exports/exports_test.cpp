// The shared library's dynamic symbol table holds the five zelsdk_* functions and nothing else.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

struct Symbol {
    std::string name;
    unsigned char type;
};

// The defined symbols of an ELF64 file's .dynsym: what the loader can find in it.
std::vector<Symbol> exported_symbols(const std::string &path, std::string *problem) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    Elf64_Ehdr header;
    if (bytes.size() < sizeof header) {
        *problem = "cannot read " + path;
        return {};
    }
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shoff + std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr) > bytes.size()) {
        *problem = path + " is not a readable ELF64 file";
        return {};
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), bytes.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));

    std::vector<Symbol> symbols;
    for (const Elf64_Shdr &section : sections) {
        if (section.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr &strings = sections.at(section.sh_link);
        if (section.sh_offset + section.sh_size > bytes.size() || strings.sh_offset + strings.sh_size > bytes.size()) {
            *problem = "a section lies outside the file";
            return {};
        }
        for (std::uint64_t offset = sizeof(Elf64_Sym); offset + sizeof(Elf64_Sym) <= section.sh_size;
             offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, bytes.data() + section.sh_offset + offset, sizeof symbol);
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size) continue;
            const char *name = bytes.data() + strings.sh_offset + symbol.st_name;
            symbols.push_back({std::string(name, strnlen(name, strings.sh_size - symbol.st_name)),
                               static_cast<unsigned char>(ELF64_ST_TYPE(symbol.st_info))});
        }
    }
    if (symbols.empty()) *problem = "no defined dynamic symbol in " + path;
    return symbols;
}

TEST(Exports, OnlyTheFiveFunctions) {
    std::string problem;
    const std::vector<Symbol> symbols = exported_symbols(ZEL_LIBRARY_FILE, &problem);
    ASSERT_EQ(problem, "");
    std::set<std::string> names;
    for (const Symbol &symbol : symbols) {
        names.insert(symbol.name);
        EXPECT_EQ(symbol.type, STT_FUNC) << symbol.name << " is exported but not a function";
    }
    const std::set<std::string> expected = {"zelsdk_open", "zelsdk_get_program", "zelsdk_close",
                                            "zelsdk_get_shared_context", "zelsdk_set_shared_context"};
    EXPECT_EQ(names, expected);
}

}  // namespace
