/*
 * Builds an ELF relocatable object that holds a picture's pixel bytes, and its palette when there
 * is one, as global data symbols, each in its own .rodata section. It can also build assembler
 * text that makes the same layout. WriteElfObject first works out every section's file offset,
 * then sends the header, then the data with zero gaps, then one buffer holding the symbol table,
 * both string tables and the section headers. ElfBytes encodes fields in the target's class and
 * byte order, and StringTable hands out name offsets. The offsets worked out first must match the
 * bytes written later.
 */
#include "codegen/ElfObject.h"

#include "codegen/CArrayGenerator.h"
#include "common/Errors.h"

#include <cstdio>
#include <limits>
#include <vector>

namespace quorvin {
namespace {

// ELF constants (System V ABI, gABI 4.1).
enum : std::uint32_t {
    kShtProgbits = 1,
    kShtSymtab = 2,
    kShtStrtab = 3,
    kShfAlloc = 0x2,
    kStbGlobal = 1,
    kSttObject = 1,
    kEtRel = 1,
    kEvCurrent = 1,
};

// Bytes of an ELF file in one class and byte order: fields of 1, 2, 4 bytes,
// and addresses and offsets of the class's size.
class ElfBytes {
public:
    explicit ElfBytes(const ElfTargetInfo& target) : target_(target) {}

    // Writes the low `bytes` bytes of `value`, most significant first when big-endian: Put(0x1234,
    // 2) gives 12 34 big-endian and 34 12 little-endian.
    void Put(std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = 8 * (target_.bigEndian ? bytes - 1 - i : i);
            text_.push_back(char(std::uint8_t(value >> shift)));
        }
    }
    void U8(std::uint64_t value) { Put(value, 1); }
    void U16(std::uint64_t value) { Put(value, 2); }
    void U32(std::uint64_t value) { Put(value, 4); }
    void Word(std::uint64_t value) { Put(value, target_.is64 ? 8 : 4); } // Addr, Off, Xword
    // Resizes to an absolute size `to`, not by `to` bytes, so callers pass a target length.
    void Pad(std::size_t to) { text_.resize(to, '\0'); }
    void Append(std::string_view bytes) { text_.append(bytes); }

    std::size_t Size() const { return text_.size(); }
    const std::string& Text() const { return text_; }

private:
    const ElfTargetInfo& target_;
    std::string text_;
};

// Rounds up to a multiple of `align`, which must be nonzero: AlignUp(164, 16) is 176, and
// AlignUp(176, 16) stays 176.
std::size_t AlignUp(std::size_t offset, std::size_t align) {
    return (offset + align - 1) / align * align;
}

// A string table: offsets of its names, the first byte 0.
class StringTable {
public:
    // Each call appends a new copy, so duplicates are not merged. The leading 0 byte makes offset
    // 0 name nothing, which the null section uses.
    std::uint32_t Add(std::string_view name) {
        const auto at = std::uint32_t(text_.size());
        text_.append(name).push_back('\0');
        return at;
    }
    const std::string& Text() const { return text_; }

private:
    std::string text_{'\0'};
};

// A section of the object: its header's fields, and where its bytes come from.
struct Section {
    std::uint32_t name = 0;
    std::uint32_t type = kShtProgbits;
    std::uint64_t flags = 0;
    std::size_t offset = 0;
    std::size_t size = 0;
    std::uint32_t link = 0;
    std::uint32_t info = 0;
    std::size_t align = 1;
    std::size_t entrySize = 0;
};

// A data symbol: the whole of its section.
struct Symbol {
    std::string name;
    std::span<const std::uint8_t> bytes;
};

// Order matters: WriteElfObject puts symbol i in section 1 + i, and AssemblyText treats the front
// symbol as the pixels.
std::vector<Symbol> Symbols(const EncodedPicture& picture, std::string_view name) {
    std::vector<Symbol> symbols{{std::string(name), picture.Bytes()}};
    if (!picture.palette.empty())
        symbols.push_back({std::string(name) + "_palette", picture.palette});
    return symbols;
}

std::string_view Chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// `path` as a string of the assembler, in double quotes.
std::string Quoted(std::string_view path) {
    std::string text = "\"";
    for (const char c : path) {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    return text + "\"";
}

} // namespace

// Picked by the compiler's predefined macros, so the bare-metal targets are never returned.
std::optional<ElfTarget> HostElfTarget() {
#if defined(__x86_64__)
    return ElfTarget::X86_64;
#elif defined(__i386__)
    return ElfTarget::I386;
#elif defined(__aarch64__)
    return ElfTarget::Aarch64;
#elif defined(__arm__)
    return ElfTarget::Arm;
#elif defined(__riscv) && __riscv_xlen == 64
    return ElfTarget::Riscv64;
#elif defined(__riscv) && __riscv_xlen == 32
    return ElfTarget::Riscv32;
#else
    return std::nullopt;
#endif
}

void WriteElfObject(const EncodedPicture& picture, const ObjectRequest& request,
                    const ByteSink& sink) {
    const ElfTargetInfo& target = Info(request.target);
    const std::vector<Symbol> symbols = Symbols(picture, request.name);
    const std::size_t wordSize = target.is64 ? 8 : 4;
    // An alignment of 0 becomes 1, which keeps AlignUp from dividing by zero.
    const std::size_t align = request.align ? request.align : 1;
    // In 32-bit objects, sizes go into 4-byte st_size and sh_size fields.
    for (const Symbol& symbol : symbols)
        if (!target.is64 && symbol.bytes.size() > std::numeric_limits<std::uint32_t>::max())
            throw Error("the pixels do not fit in a 32-bit object file");

    // Sections: 0 none, the data sections, then the stack note and the tables.
    StringTable sectionNames;
    StringTable symbolNames;
    std::vector<Section> sections{{.type = 0}}; // SHT_NULL
    // Data sections follow the header directly. For example, with 64-bit, align 16, 100 pixel
    // bytes and a palette: pixels at 64..164, palette at 176.
    std::size_t offset = target.is64 ? 64 : 52; // the ELF header
    for (const Symbol& symbol : symbols) {
        Section data{.name = sectionNames.Add(".rodata." + symbol.name),
                     .flags = kShfAlloc,
                     .size = symbol.bytes.size(),
                     .align = align};
        offset = data.offset = AlignUp(offset, align);
        offset += data.size;
        sections.push_back(data);
    }
    const std::size_t dataEnd = offset;
    if (target.stackNote)
        sections.push_back({.name = sectionNames.Add(".note.GNU-stack"), .offset = offset});

    // link names the section pushed next, so .strtab must follow .symtab immediately.
    const auto symtabIndex = std::uint32_t(sections.size());
    const std::size_t symbolSize = target.is64 ? 24 : 16;
    sections.push_back({.name = sectionNames.Add(".symtab"),
                        .type = kShtSymtab,
                        .offset = AlignUp(offset, wordSize),
                        .size = symbolSize * (1 + symbols.size()),
                        .link = symtabIndex + 1,
                        .info = 1, // the first global symbol: all but the null one
                        .align = wordSize,
                        .entrySize = symbolSize});
    std::vector<std::uint32_t> nameOffsets;
    for (const Symbol& symbol : symbols)
        nameOffsets.push_back(symbolNames.Add(symbol.name));
    // .strtab follows .symtab without alignment, since its align stays 1.
    offset = sections.back().offset + sections.back().size;
    sections.push_back({.name = sectionNames.Add(".strtab"),
                        .type = kShtStrtab,
                        .offset = offset,
                        .size = symbolNames.Text().size()});
    offset += symbolNames.Text().size();
    const auto shstrtabIndex = std::uint32_t(sections.size());
    // The name is added before the size is read, so .shstrtab's size counts its own name.
    const std::uint32_t shstrtabName = sectionNames.Add(".shstrtab");
    sections.push_back({.name = shstrtabName,
                        .type = kShtStrtab,
                        .offset = offset,
                        .size = sectionNames.Text().size()});
    offset += sectionNames.Text().size();
    const std::size_t headersOffset = AlignUp(offset, wordSize);

    ElfBytes head(target);
    head.Append("\x7F"
                "ELF");
    head.U8(target.is64 ? 2 : 1);      // EI_CLASS
    head.U8(target.bigEndian ? 2 : 1); // EI_DATA
    head.U8(kEvCurrent);               // EI_VERSION
    // Zeroes identification bytes 7 to 15.
    head.Pad(16);                      // EI_OSABI (System V), EI_ABIVERSION, padding
    head.U16(kEtRel);
    head.U16(target.machine);
    head.U32(kEvCurrent);
    head.Word(0); // e_entry
    head.Word(0); // e_phoff
    // e_shoff.
    head.Word(headersOffset);
    head.U32(target.flags);
    head.U16(target.is64 ? 64 : 52); // e_ehsize
    head.U16(0);                     // e_phentsize
    head.U16(0);                     // e_phnum
    head.U16(target.is64 ? 64 : 40); // e_shentsize
    head.U16(sections.size());       // e_shnum
    head.U16(shstrtabIndex);         // e_shstrndx
    // The header's size, 64 or 52, equals the offset the layout started from.
    sink(head.Text());

    // `written` is the file offset reached so far. Each zero string fills the gap up to the next
    // data section's offset.
    std::size_t written = head.Size();
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const Section& data = sections[1 + i];
        sink(std::string(data.offset - written, '\0'));
        sink(Chars(symbols[i].bytes));
        written = data.offset + data.size;
    }

    ElfBytes tables(target);
    // This buffer starts at file offset dataEnd, so pad targets are file offsets minus dataEnd.
    // This pad covers the empty stack note and the alignment gap before .symtab.
    tables.Pad(sections[symtabIndex].offset - dataEnd);
    // The null symbol: all zero.
    tables.Pad(tables.Size() + symbolSize); // the null symbol
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        // st_shndx: each symbol lies in its own section at value 0, covering the whole section.
        const auto index = std::uint16_t(1 + i);
        const std::uint64_t size = symbols[i].bytes.size();
        tables.U32(nameOffsets[i]);
        // Elf64_Sym orders name, info, other, shndx, value, size. Elf32_Sym orders name, value,
        // size, info, other, shndx.
        if (target.is64) {
            tables.U8(kStbGlobal << 4 | kSttObject);
            tables.U8(0); // STV_DEFAULT
            tables.U16(index);
            tables.Word(0);
            tables.Word(size);
        } else {
            tables.Word(0);
            tables.Word(size);
            tables.U8(kStbGlobal << 4 | kSttObject);
            tables.U8(0);
            tables.U16(index);
        }
    }
    // Appended in section order, with no gaps, matching the offsets worked out for .strtab and
    // .shstrtab.
    tables.Append(symbolNames.Text());
    tables.Append(sectionNames.Text());
    tables.Pad(headersOffset - dataEnd);
    // Each header comes to 40 bytes in 32-bit and 64 bytes in 64-bit, matching e_shentsize.
    for (const Section& section : sections) {
        tables.U32(section.name);
        tables.U32(section.type);
        tables.Word(section.flags);
        tables.Word(0); // sh_addr
        tables.Word(section.offset);
        tables.Word(section.size);
        tables.U32(section.link);
        tables.U32(section.info);
        tables.Word(section.align);
        tables.Word(section.entrySize);
    }
    sink(tables.Text());
}

std::string AssemblyText(const EncodedPicture& picture, const ObjectRequest& request) {
    const std::string name(request.name);
    // A C comment at the top describes the symbol, the layout and where .incbin looks for the
    // pixel file.
    std::string text =
        "/* " + name + ": the pixels of a picture, written by " + std::string(kProgramCaption) +
        ".\n   " + DescribeLayout(picture.layout) +
        ".\n   For the GNU assembler or clang, any ELF target. The pixels come from " +
        std::string(request.texture) +
        ",\n   found from the assembler's working folder or through -I. */\n";
    const unsigned align = request.align ? request.align : 1;
    const std::vector<Symbol> symbols = Symbols(picture, request.name);
    for (const Symbol& symbol : symbols) {
        const std::string size = std::to_string(symbol.bytes.size());
        // "a" marks the section allocatable, neither writable nor executable, as in
        // WriteElfObject.
        text += "\n\t.section .rodata." + symbol.name + ",\"a\",%progbits\n";
        text += "\t.balign " + std::to_string(align) + "\n";
        text += "\t.globl " + symbol.name + "\n\t.type " + symbol.name + ", %object\n";
        text += "\t.size " + symbol.name + ", " + size + "\n" + symbol.name + ":\n";
        if (&symbol == &symbols.front()) { // the pixels
            // Reads `size` bytes from the start of the texture file, so the symbol's size matches
            // .size.
            text += "\t.incbin " + Quoted(request.texture) + ", 0, " + size + "\n";
            continue;
        }
        // Sixteen bytes per .byte line, so a 20-byte palette gives a line of 16 and a line of 4.
        for (std::size_t i = 0; i < symbol.bytes.size(); ++i) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", unsigned(symbol.bytes[i]));
            text += (i % 16 == 0 ? "\t.byte " : ", ") + std::string(byte);
            if (i % 16 == 15 || i + 1 == symbol.bytes.size())
                text += "\n";
        }
    }
    text += "\n\t.section .note.GNU-stack,\"\",%progbits\n";
    return text;
}

} // namespace quorvin
