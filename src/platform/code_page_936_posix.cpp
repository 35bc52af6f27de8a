// ICU stands in for the system's code page 936 conversion. It is loaded on first use, not with
// the program: most runs convert nothing, and loading ICU and its data library at start costs
// every command a few milliseconds.
#include <dlfcn.h>
#include <unicode/ucnv.h>
#include <algorithm>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/code_page_936.hpp"
#include "platform/little_endian.hpp"

namespace varnel {
namespace {
constexpr const char* converterName = "windows-936-2000";

// The names ICU's headers give its functions (they carry the version, as in ucnv_open_72).
#define VARNEL_TEXT_OF(name) #name
#define VARNEL_ICU_NAME(name) VARNEL_TEXT_OF(name)

// The ICU functions used here, from the library of the version these headers describe.
struct Icu {
    decltype(&ucnv_open) open;
    decltype(&ucnv_close) close;
    decltype(&ucnv_setSubstChars) setSubstChars;
    decltype(&ucnv_setFallback) setFallback;
    decltype(&ucnv_setFromUCallBack) setFromUCallBack;
    decltype(&UCNV_FROM_U_CALLBACK_SKIP) skipCallback;
    decltype(&ucnv_resetFromUnicode) resetFromUnicode;
    decltype(&ucnv_fromUnicode) fromUnicode;
    decltype(&ucnv_toUChars) toUChars;
};

template <typename Function>
void find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function) throw std::runtime_error(std::string("ICU has no ") + name);
}

Icu loadIcu() {
    constexpr const char* libraryName = "libicuuc.so." VARNEL_ICU_NAME(U_ICU_VERSION_MAJOR_NUM);
    // Kept for the life of the process.
    void* library = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(std::string("ICU library ") + libraryName + " is missing");
    Icu icu{};
    find(library, VARNEL_ICU_NAME(ucnv_open), icu.open);
    find(library, VARNEL_ICU_NAME(ucnv_close), icu.close);
    find(library, VARNEL_ICU_NAME(ucnv_setSubstChars), icu.setSubstChars);
    find(library, VARNEL_ICU_NAME(ucnv_setFallback), icu.setFallback);
    find(library, VARNEL_ICU_NAME(ucnv_setFromUCallBack), icu.setFromUCallBack);
    find(library, VARNEL_ICU_NAME(UCNV_FROM_U_CALLBACK_SKIP), icu.skipCallback);
    find(library, VARNEL_ICU_NAME(ucnv_resetFromUnicode), icu.resetFromUnicode);
    find(library, VARNEL_ICU_NAME(ucnv_fromUnicode), icu.fromUnicode);
    find(library, VARNEL_ICU_NAME(ucnv_toUChars), icu.toUChars);
    return icu;
}

const Icu& icu() {
    static const Icu loaded = loadIcu();
    return loaded;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { icu().close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(const char* name = converterName) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(icu().open(name, &status));
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU converter ") + name + " is missing");
    return converter;
}

}  // namespace

CodePage936Table buildCodePage936Table() {
    Converter converter = openConverter();
    UErrorCode status = U_ZERO_ERROR;
    // WideCharToMultiByte's default character for this code page.
    icu().setSubstChars(converter.get(), "?", 1, &status);
    icu().setFallback(converter.get(), true);  // Windows' best-fit mappings

    // Skipping an unmappable unit costs less than writing its substitute; it gets the default
    // character below like every unit that gives no byte.
    icu().setFromUCallBack(converter.get(), icu().skipCallback, nullptr, nullptr, nullptr, &status);

    // Every unit converts on its own whatever stands next to it, so the units go through the
    // converter a run at a time (a call per unit costs far more), and the offsets tell which
    // unit each byte comes from. The runs are small: fresh memory is slow to touch. A lone
    // surrogate has no character and stays out.
    CodePage936Table table{};
    constexpr std::uint32_t runLength = 1024;
    UChar units[runLength];
    char bytes[4 * runLength];
    int32_t offsets[4 * runLength];
    for (std::uint32_t first = 0; first < 65536; first += runLength) {
        if (first >= 0xD800 && first <= 0xDFFF) continue;  // the surrogates fill whole runs
        for (std::uint32_t k = 0; k < runLength; ++k) units[k] = static_cast<UChar>(first + k);
        char* target = bytes;
        const UChar* source = units;
        status = U_ZERO_ERROR;
        icu().resetFromUnicode(converter.get());
        icu().fromUnicode(converter.get(), &target, bytes + sizeof bytes, &source, units + runLength, offsets, true,
                          &status);
        if (U_FAILURE(status) || source != units + runLength) continue;
        for (std::ptrdiff_t i = 0; i < target - bytes; ++i) {
            if (offsets[i] < 0) continue;
            CodePage936Bytes& entry = table[first + static_cast<std::uint32_t>(offsets[i])];
            if (entry.length < 3) {
                if (entry.length < 2) entry.bytes[entry.length] = static_cast<std::uint8_t>(bytes[i]);
                ++entry.length;
            }
        }
    }
    for (CodePage936Bytes& entry : table) {
        if (entry.length < 1 || entry.length > 2) entry = {1, {'?', 0}};
    }
    return table;
}

namespace {

// Bytes below 0x80 are the same characters in code pages 936 and 950 as in UTF-16, and most
// texts are ASCII.
bool isAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string widenedAscii(std::string_view bytes) {
    std::string result(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) result[2 * i] = bytes[i];
    return result;
}

std::string toUtf16le(const char* name, std::string_view bytes) {
    if (bytes.empty()) return {};
    if (isAscii(bytes)) return widenedAscii(bytes);
    // Opening a converter costs more than converting a short text: each thread keeps its own
    // (a converter serves one thread at a time); toUChars resets it before it converts.
    thread_local std::map<std::string, Converter, std::less<>> converters;
    auto found = converters.find(name);
    if (found == converters.end()) found = converters.emplace(name, openConverter(name)).first;
    const Converter& converter = found->second;
    UErrorCode status = U_ZERO_ERROR;
    std::u16string units(bytes.size() + 1, u'\0');
    const int32_t length = icu().toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                                          bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return {};
    const auto unitCount = static_cast<std::size_t>(length);
    std::string result;
    result.reserve(unitCount * 2);
    for (std::size_t i = 0; i < unitCount; ++i) appendLittleEndian(result, static_cast<std::uint16_t>(units[i]));
    return result;
}

}  // namespace

std::string codePage936ToUtf16le(std::string_view bytes) { return toUtf16le(converterName, bytes); }

std::string codePage950ToUtf16le(std::string_view bytes) { return toUtf16le("windows-950-2000", bytes); }

std::string ansiToUtf16le(std::string_view bytes) { return codePage936ToUtf16le(bytes); }

}  // namespace varnel
