// libxml2 is loaded on first use, not with the program: Debian's is linked with ICU, whose data
// library would then be mapped by every command, and most commands read no XML.
#include <dlfcn.h>
#include <libxml/xmlreader.h>

#include <climits>
#include <optional>
#include <stdexcept>

#include "platform/xml_reader.hpp"

namespace varnel {
namespace {

struct LibXml {
    decltype(&xmlReaderForMemory) readerForMemory;
    decltype(&xmlFreeTextReader) freeTextReader;
    decltype(&xmlTextReaderSetErrorHandler) setErrorHandler;
    decltype(&xmlTextReaderLocatorLineNumber) locatorLineNumber;
    decltype(&xmlTextReaderRead) read;
    decltype(&xmlTextReaderNodeType) nodeType;
    decltype(&xmlTextReaderConstLocalName) constLocalName;
    decltype(&xmlTextReaderConstValue) constValue;
    decltype(&xmlTextReaderIsEmptyElement) isEmptyElement;
    decltype(&xmlTextReaderMoveToFirstAttribute) moveToFirstAttribute;
    decltype(&xmlTextReaderMoveToNextAttribute) moveToNextAttribute;
    decltype(&xmlTextReaderMoveToElement) moveToElement;
    decltype(&xmlSetGenericErrorFunc) setGenericErrorFunc;
};

// Errors outside a reader's own handler (the encoding's, the input's) would go to stderr: the
// reader's failure says what went wrong.
void ignoreError(void*, const char*, ...) {}

template <typename Function>
void find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function) throw std::runtime_error(std::string("libxml2 has no ") + name);
}

// None when the library is missing.
const LibXml* libXml() {
    static const std::optional<LibXml> loaded = []() -> std::optional<LibXml> {
        void* library = ::dlopen("libxml2.so.2", RTLD_NOW | RTLD_LOCAL);  // kept for the life of the process
        if (!library) return std::nullopt;
        LibXml xml{};
        find(library, "xmlReaderForMemory", xml.readerForMemory);
        find(library, "xmlFreeTextReader", xml.freeTextReader);
        find(library, "xmlTextReaderSetErrorHandler", xml.setErrorHandler);
        find(library, "xmlTextReaderLocatorLineNumber", xml.locatorLineNumber);
        find(library, "xmlTextReaderRead", xml.read);
        find(library, "xmlTextReaderNodeType", xml.nodeType);
        find(library, "xmlTextReaderConstLocalName", xml.constLocalName);
        find(library, "xmlTextReaderConstValue", xml.constValue);
        find(library, "xmlTextReaderIsEmptyElement", xml.isEmptyElement);
        find(library, "xmlTextReaderMoveToFirstAttribute", xml.moveToFirstAttribute);
        find(library, "xmlTextReaderMoveToNextAttribute", xml.moveToNextAttribute);
        find(library, "xmlTextReaderMoveToElement", xml.moveToElement);
        find(library, "xmlSetGenericErrorFunc", xml.setGenericErrorFunc);
        xml.setGenericErrorFunc(nullptr, ignoreError);
        return xml;
    }();
    return loaded ? &*loaded : nullptr;
}

std::string textOf(const xmlChar* text) { return text ? std::string(reinterpret_cast<const char*>(text)) : ""; }

// libxml2 reports errors to stderr unless told otherwise; the reader keeps the first one.
void keepError(void* arg, const char* message, xmlParserSeverities severity, xmlTextReaderLocatorPtr locator) {
    auto* error = static_cast<std::string*>(arg);
    if (severity != XML_PARSER_SEVERITY_ERROR || !error->empty()) return;
    *error = message ? message : "XML error";
    while (!error->empty() && (error->back() == '\n' || error->back() == '\r')) error->pop_back();
    if (locator) *error += " (line " + std::to_string(libXml()->locatorLineNumber(locator)) + ")";
}

}  // namespace

struct XmlPullReader::Parser {
    xmlTextReaderPtr reader = nullptr;
    ~Parser() {
        if (reader) libXml()->freeTextReader(reader);
    }
};

XmlPullReader::XmlPullReader(std::string_view document) : parser_(std::make_unique<Parser>()), document_(document) {
    if (document_.size() > static_cast<std::size_t>(INT_MAX)) {
        failed_ = true;
        error_ = "document too large";
        return;
    }
    const LibXml* xml = libXml();
    if (!xml) {
        failed_ = true;
        error_ = "libxml2 is missing";
        return;
    }
    parser_->reader = xml->readerForMemory(document_.data(), static_cast<int>(document_.size()), nullptr, nullptr,
                                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!parser_->reader) {
        failed_ = true;
        error_ = "XML reader could not start";
        return;
    }
    xml->setErrorHandler(parser_->reader, keepError, &error_);
}

XmlPullReader::~XmlPullReader() = default;

bool XmlPullReader::next(XmlNode& node) {
    if (failed_) return false;
    node.attributes.clear();
    node.text.clear();
    if (pendingEnd_) {
        pendingEnd_ = false;
        node.kind = XmlNode::Kind::EndElement;
        node.name = std::move(pendingName_);
        return true;
    }
    xmlTextReaderPtr reader = parser_->reader;
    const LibXml& xml = *libXml();
    for (;;) {
        const int read = xml.read(reader);
        if (read == 0) return false;
        if (read < 0) {
            failed_ = true;
            if (error_.empty()) error_ = "XML error";
            return false;
        }
        switch (xml.nodeType(reader)) {
            case XML_READER_TYPE_ELEMENT: {
                node.kind = XmlNode::Kind::StartElement;
                node.name = textOf(xml.constLocalName(reader));
                const bool empty = xml.isEmptyElement(reader) == 1;
                if (xml.moveToFirstAttribute(reader) == 1) {
                    do {
                        node.attributes.emplace_back(textOf(xml.constLocalName(reader)),
                                                     textOf(xml.constValue(reader)));
                    } while (xml.moveToNextAttribute(reader) == 1);
                    xml.moveToElement(reader);
                }
                if (empty) {
                    pendingEnd_ = true;
                    pendingName_ = node.name;
                }
                return true;
            }
            case XML_READER_TYPE_END_ELEMENT:
                node.kind = XmlNode::Kind::EndElement;
                node.name = textOf(xml.constLocalName(reader));
                return true;
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA:
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                node.kind = XmlNode::Kind::Text;
                node.name.clear();
                node.text = textOf(xml.constValue(reader));
                return true;
            case XML_READER_TYPE_DOCUMENT_TYPE:
            case XML_READER_TYPE_ENTITY_REFERENCE:
                // A document type could define entities: an exchange file needs none.
                failed_ = true;
                error_ = "document type declarations are not accepted";
                return false;
            default: break;  // comments, processing instructions
        }
    }
}

}  // namespace varnel
