// Writes this build's code page 936 table (65,536 entries of length, first byte, second byte),
// so that the Windows build can compare it with what its system's own converter gives.
#include <cstdio>
#include <fstream>

#include "platform/code_page_936.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_code_page_936_table OUTPUT\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    for (const varnel::CodePage936Bytes& entry : varnel::codePage936Table()) {
        const char record[3] = {static_cast<char>(entry.length), static_cast<char>(entry.bytes[0]),
                                static_cast<char>(entry.bytes[1])};
        out.write(record, sizeof record);
    }
    out.close();
    if (!out) {
        std::fprintf(stderr, "write_code_page_936_table: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
