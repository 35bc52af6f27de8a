// XmlLite, the system's own XML reader. mingw-w64 ships its header but no import library, so
// the one function needed is looked up in xmllite.dll (which Windows and Wine both have).
#include <objbase.h>
#include <shlwapi.h>
#include <windows.h>
#include <xmllite.h>

#include <climits>
#include <string_view>

#include "platform/xml_reader.hpp"

namespace varnel {
namespace {

using CreateReader = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

CreateReader createReaderFunction() {
    static const CreateReader function = [] {
        HMODULE library = LoadLibraryW(L"xmllite.dll");  // kept for the life of the process
        return library
                   ? reinterpret_cast<CreateReader>(reinterpret_cast<void*>(GetProcAddress(library, "CreateXmlReader")))
                   : nullptr;
    }();
    return function;
}

std::string utf8Of(const WCHAR* text, UINT length) {
    if (!text || length == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
    return out;
}

template <typename Interface>
struct Released {
    Interface* pointer = nullptr;
    ~Released() {
        if (pointer) pointer->Release();
    }
};

}  // namespace

struct XmlPullReader::Parser {
    Released<IStream> stream;
    Released<IXmlReader> reader;
    bool pendingEnd = false;  // an empty element's end is due
    std::string pendingName;
};

XmlPullReader::XmlPullReader(std::string_view document) : parser_(std::make_unique<Parser>()) {
    const CreateReader create = createReaderFunction();
    if (document.size() > static_cast<std::size_t>(UINT_MAX) || !create) {
        failed_ = true;
        error_ = create ? "document too large" : "xmllite.dll is missing";
        return;
    }
    parser_->stream.pointer =
        SHCreateMemStream(reinterpret_cast<const BYTE*>(document.data()), static_cast<UINT>(document.size()));
    void* reader = nullptr;
    if (!parser_->stream.pointer || FAILED(create(__uuidof(IXmlReader), &reader, nullptr))) {
        failed_ = true;
        error_ = "XML reader could not start";
        return;
    }
    parser_->reader.pointer = static_cast<IXmlReader*>(reader);
    IXmlReader* xml = parser_->reader.pointer;
    if (FAILED(xml->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
        FAILED(xml->SetInput(parser_->stream.pointer))) {
        failed_ = true;
        error_ = "XML reader could not start";
    }
}

XmlPullReader::~XmlPullReader() = default;

bool XmlPullReader::next(XmlNode& node) {
    if (failed_) return false;
    node.attributes.clear();
    node.text.clear();
    if (parser_->pendingEnd) {
        parser_->pendingEnd = false;
        node.kind = XmlNode::Kind::EndElement;
        node.name = std::move(parser_->pendingName);
        return true;
    }
    IXmlReader* reader = parser_->reader.pointer;
    const auto localName = [reader] {
        const WCHAR* name = nullptr;
        UINT length = 0;
        return SUCCEEDED(reader->GetLocalName(&name, &length)) ? utf8Of(name, length) : std::string();
    };
    // xmlns and xmlns:p declare namespaces: they are no attributes.
    const auto declaresNamespace = [reader] {
        const WCHAR* prefix = nullptr;
        const WCHAR* name = nullptr;
        UINT prefixLength = 0, nameLength = 0;
        if (FAILED(reader->GetPrefix(&prefix, &prefixLength)) || FAILED(reader->GetLocalName(&name, &nameLength)))
            return false;
        const std::wstring_view prefixText = prefix ? std::wstring_view(prefix, prefixLength) : std::wstring_view();
        const std::wstring_view nameText = name ? std::wstring_view(name, nameLength) : std::wstring_view();
        return prefixText == L"xmlns" || (prefixText.empty() && nameText == L"xmlns");
    };
    const auto value = [reader] {
        const WCHAR* text = nullptr;
        UINT length = 0;
        return SUCCEEDED(reader->GetValue(&text, &length)) ? utf8Of(text, length) : std::string();
    };
    for (;;) {
        XmlNodeType type = XmlNodeType_None;
        const HRESULT read = reader->Read(&type);
        if (read == S_FALSE) return false;
        if (FAILED(read)) {
            failed_ = true;
            UINT line = 0;
            reader->GetLineNumber(&line);
            error_ = "XML error 0x" +
                     [read] {
                         char digits[9];
                         const char* hex = "0123456789ABCDEF";
                         auto code = static_cast<unsigned long>(read);
                         for (int k = 7; k >= 0; --k, code >>= 4) digits[k] = hex[code & 15];
                         digits[8] = '\0';
                         return std::string(digits);
                     }() +
                     " (line " + std::to_string(line) + ")";
            return false;
        }
        switch (type) {
            case XmlNodeType_Element: {
                node.kind = XmlNode::Kind::StartElement;
                node.name = localName();
                const bool empty = reader->IsEmptyElement() != FALSE;
                if (reader->MoveToFirstAttribute() == S_OK) {
                    do {
                        if (!declaresNamespace()) node.attributes.emplace_back(localName(), value());
                    } while (reader->MoveToNextAttribute() == S_OK);
                    reader->MoveToElement();
                }
                if (empty) {
                    parser_->pendingEnd = true;
                    parser_->pendingName = node.name;
                }
                return true;
            }
            case XmlNodeType_EndElement:
                node.kind = XmlNode::Kind::EndElement;
                node.name = localName();
                return true;
            case XmlNodeType_Text:
            case XmlNodeType_CDATA:
            case XmlNodeType_Whitespace:
                node.kind = XmlNode::Kind::Text;
                node.name.clear();
                node.text = value();
                return true;
            case XmlNodeType_DocumentType:
                failed_ = true;
                error_ = "document type declarations are not accepted";
                return false;
            default: break;
        }
    }
}

}  // namespace varnel
