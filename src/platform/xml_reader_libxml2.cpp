// libxml2 is loaded on first use, not with the program: Debian's is linked with ICU, whose data
// library would then be mapped by every command, and most commands read no XML.
//
// The document goes through libxml2's SAX2 push parser a chunk at a time; the chunk's events
// are queued and handed out by next(). Its text reader would build and free a tree node for
// every step, which costs about as much again as the parse itself.
#include <dlfcn.h>
#include <libxml/parser.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/xml_reader.hpp"

namespace varnel {
namespace {

struct LibXml {
    decltype(&xmlCreatePushParserCtxt) createPushParser;
    decltype(&xmlCtxtUseOptions) useOptions;
    decltype(&xmlParseChunk) parseChunk;
    decltype(&xmlStopParser) stopParser;
    decltype(&xmlFreeParserCtxt) freeParser;
    decltype(&xmlSetGenericErrorFunc) setGenericErrorFunc;
};

// Errors outside a parser's own handler (the encoding's, the input's) would go to stderr: the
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
        find(library, "xmlCreatePushParserCtxt", xml.createPushParser);
        find(library, "xmlCtxtUseOptions", xml.useOptions);
        find(library, "xmlParseChunk", xml.parseChunk);
        find(library, "xmlStopParser", xml.stopParser);
        find(library, "xmlFreeParserCtxt", xml.freeParser);
        find(library, "xmlSetGenericErrorFunc", xml.setGenericErrorFunc);
        xml.setGenericErrorFunc(nullptr, ignoreError);
        return xml;
    }();
    return loaded ? &*loaded : nullptr;
}

// How much of the document is parsed at a time: its events are held until taken, and those of
// a chunk this size (a few thousand) are still in the cache when they are.
constexpr std::size_t chunkSize = std::size_t{64} << 10;

const char* charsOf(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

}  // namespace

struct XmlPullReader::Parser {
    xmlParserCtxtPtr context = nullptr;
    std::string_view rest;  // not yet given to the parser
    // The events of the chunks parsed so far and not yet taken; the nodes' strings keep their
    // capacity from one chunk to the next.
    std::vector<XmlNode> events;
    std::size_t queued = 0, ready = 0, taken = 0;  // ready: all but a text that may go on
    bool textOpen = false;                         // the last event is text that further characters continue
    bool refused = false;
    std::string* error = nullptr;

    ~Parser() {
        if (context) libXml()->freeParser(context);
    }

    XmlNode& push(XmlNode::Kind kind) {
        if (queued == events.size()) events.emplace_back();
        XmlNode& node = events[queued++];
        node.kind = kind;
        node.attributes.clear();
        node.text.clear();
        textOpen = false;
        return node;
    }

    static Parser& of(void* user) { return *static_cast<Parser*>(user); }

    static void startElement(void* user, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**,
                             int attributeCount, int, const xmlChar** attributes) {
        XmlNode& node = of(user).push(XmlNode::Kind::StartElement);
        node.name.assign(charsOf(localName));
        // Five pointers an attribute: local name, prefix, URI, value and the value's end. Namespace
        // declarations come apart from them.
        const xmlChar** const end = attributes + std::ptrdiff_t{5} * attributeCount;
        for (const xmlChar** attribute = attributes; attribute != end; attribute += 5) {
            node.attributes.emplace_back(std::string(charsOf(attribute[0])),
                                         std::string(charsOf(attribute[3]), charsOf(attribute[4])));
        }
    }

    static void endElement(void* user, const xmlChar* localName, const xmlChar*, const xmlChar*) {
        of(user).push(XmlNode::Kind::EndElement).name.assign(charsOf(localName));
    }

    // libxml2 gives a text in pieces (a reference, a buffer's end): one text node, as a tree has.
    static void characters(void* user, const xmlChar* text, int length) {
        Parser& parser = of(user);
        if (!parser.textOpen) {
            parser.push(XmlNode::Kind::Text).name.clear();
            parser.textOpen = true;
        }
        parser.events[parser.queued - 1].text.append(charsOf(text), static_cast<std::size_t>(length));
    }

    static void cdata(void* user, const xmlChar* text, int length) {
        Parser& parser = of(user);
        XmlNode& node = parser.push(XmlNode::Kind::Text);
        node.name.clear();
        node.text.assign(charsOf(text), static_cast<std::size_t>(length));
    }

    // A document type could define entities: an exchange file needs none.
    static void documentType(void* user, const xmlChar*, const xmlChar*, const xmlChar*) {
        Parser& parser = of(user);
        if (!parser.refused) {
            parser.refused = true;
            *parser.error = "document type declarations are not accepted";
            libXml()->stopParser(parser.context);
        }
    }

    // The parser's first error, and its line.
    static void keepError(void* user, xmlErrorPtr failure) {
        std::string& error = *of(user).error;
        if (!failure || failure->level < XML_ERR_ERROR || !error.empty()) return;
        error = failure->message ? failure->message : "XML error";
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
        if (failure->line > 0) error += " (line " + std::to_string(failure->line) + ")";
    }
};

XmlPullReader::XmlPullReader(std::string_view document) : parser_(std::make_unique<Parser>()) {
    if (document.size() > static_cast<std::size_t>(INT_MAX)) {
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
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = &Parser::startElement;
    handler.endElementNs = &Parser::endElement;
    handler.characters = &Parser::characters;
    handler.ignorableWhitespace = &Parser::characters;
    handler.cdataBlock = &Parser::cdata;
    handler.internalSubset = &Parser::documentType;
    handler.externalSubset = &Parser::documentType;
    handler.serror = &Parser::keepError;
    parser_->error = &error_;
    // The first bytes tell the parser the encoding.
    const std::size_t head = std::min<std::size_t>(document.size(), 4);
    parser_->context = xml->createPushParser(&handler, parser_.get(), document.data(), static_cast<int>(head), nullptr);
    if (!parser_->context) {
        failed_ = true;
        error_ = "XML reader could not start";
        return;
    }
    // References resolved in attribute values as in texts; nothing is fetched.
    xml->useOptions(parser_->context, XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    parser_->rest = document.substr(head);
}

XmlPullReader::~XmlPullReader() = default;

bool XmlPullReader::next(XmlNode& node) {
    Parser& parser = *parser_;
    while (parser.taken == parser.ready) {
        if (failed_ || !parser.context) return false;
        // A text held back at the last chunk's end comes first and may go on.
        const bool held = parser.queued > parser.ready;
        if (held) std::swap(parser.events[0], parser.events[parser.queued - 1]);
        parser.queued = held ? 1 : 0;
        parser.textOpen = held;
        parser.taken = 0;
        const std::string_view chunk = parser.rest.substr(0, chunkSize);
        parser.rest.remove_prefix(chunk.size());
        const bool last = parser.rest.empty();
        libXml()->parseChunk(parser.context, chunk.data(), static_cast<int>(chunk.size()), last ? 1 : 0);
        // Errors that leave the document well-formed (a namespace's) do not stop it.
        if (parser.refused || parser.context->wellFormed == 0) {
            failed_ = true;
            if (error_.empty()) error_ = "XML error";
        } else if (last) {
            libXml()->freeParser(parser.context);
            parser.context = nullptr;
        }
        parser.ready = parser.queued - (parser.textOpen && parser.context && !failed_ ? 1 : 0);
    }
    // Swapped member by member: the strings keep their capacity on both sides.
    XmlNode& event = parser.events[parser.taken++];
    node.kind = event.kind;
    node.name.swap(event.name);
    node.attributes.swap(event.attributes);
    node.text.swap(event.text);
    return true;
}

}  // namespace varnel
