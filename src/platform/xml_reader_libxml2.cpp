#include <libxml/xmlreader.h>

#include <climits>

#include "platform/xml_reader.hpp"

namespace varnel {
namespace {

std::string textOf(const xmlChar* text) { return text ? std::string(reinterpret_cast<const char*>(text)) : ""; }

// libxml2 reports errors to stderr unless told otherwise; the reader keeps the first one.
void keepError(void* arg, const char* message, xmlParserSeverities severity, xmlTextReaderLocatorPtr locator) {
    auto* error = static_cast<std::string*>(arg);
    if (severity != XML_PARSER_SEVERITY_ERROR || !error->empty()) return;
    *error = message ? message : "XML error";
    while (!error->empty() && (error->back() == '\n' || error->back() == '\r')) error->pop_back();
    if (locator) *error += " (line " + std::to_string(xmlTextReaderLocatorLineNumber(locator)) + ")";
}

}  // namespace

struct XmlPullReader::Parser {
    xmlTextReaderPtr reader = nullptr;
    ~Parser() {
        if (reader) xmlFreeTextReader(reader);
    }
};

XmlPullReader::XmlPullReader(std::string_view document) : parser_(std::make_unique<Parser>()), document_(document) {
    if (document_.size() > static_cast<std::size_t>(INT_MAX)) {
        failed_ = true;
        error_ = "document too large";
        return;
    }
    parser_->reader = xmlReaderForMemory(document_.data(), static_cast<int>(document_.size()), nullptr, nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!parser_->reader) {
        failed_ = true;
        error_ = "XML reader could not start";
        return;
    }
    xmlTextReaderSetErrorHandler(parser_->reader, keepError, &error_);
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
    for (;;) {
        const int read = xmlTextReaderRead(reader);
        if (read == 0) return false;
        if (read < 0) {
            failed_ = true;
            if (error_.empty()) error_ = "XML error";
            return false;
        }
        switch (xmlTextReaderNodeType(reader)) {
            case XML_READER_TYPE_ELEMENT: {
                node.kind = XmlNode::Kind::StartElement;
                node.name = textOf(xmlTextReaderConstLocalName(reader));
                const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
                if (xmlTextReaderMoveToFirstAttribute(reader) == 1) {
                    do {
                        node.attributes.emplace_back(textOf(xmlTextReaderConstLocalName(reader)),
                                                     textOf(xmlTextReaderConstValue(reader)));
                    } while (xmlTextReaderMoveToNextAttribute(reader) == 1);
                    xmlTextReaderMoveToElement(reader);
                }
                if (empty) {
                    pendingEnd_ = true;
                    pendingName_ = node.name;
                }
                return true;
            }
            case XML_READER_TYPE_END_ELEMENT:
                node.kind = XmlNode::Kind::EndElement;
                node.name = textOf(xmlTextReaderConstLocalName(reader));
                return true;
            case XML_READER_TYPE_TEXT:
            case XML_READER_TYPE_CDATA:
            case XML_READER_TYPE_WHITESPACE:
            case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
                node.kind = XmlNode::Kind::Text;
                node.name.clear();
                node.text = textOf(xmlTextReaderConstValue(reader));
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
