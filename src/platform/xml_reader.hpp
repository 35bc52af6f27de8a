#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel {

// One step of an XML document as a pull reader gives it. Names are local names (no prefix);
// texts and attribute values are UTF-8 with the references resolved.
struct XmlNode {
    enum class Kind { StartElement, EndElement, Text };
    Kind kind = Kind::Text;
    std::string name;                                             // elements
    std::vector<std::pair<std::string, std::string>> attributes;  // start elements; no namespace declarations
    std::string text;                                             // text, whitespace and CDATA

    const std::string* attribute(std::string_view attributeName) const {
        for (const auto& [key, value] : attributes)
            if (key == attributeName) return &value;
        return nullptr;
    }
};

// The system's own XML parser over a document in memory (libxml2 off Windows, XmlLite on it).
// An empty element comes as a start and an end. No document type is read and nothing is fetched:
// a file from outside names no other file. The document may be read in place: it outlives the
// reader.
class XmlPullReader {
public:
    explicit XmlPullReader(std::string_view document);
    ~XmlPullReader();
    XmlPullReader(const XmlPullReader&) = delete;
    XmlPullReader& operator=(const XmlPullReader&) = delete;

    // The next node; false at the document's end or on an error (then failed() says so).
    bool next(XmlNode& node);
    bool failed() const { return failed_; }
    // The parser's reason and, where it knows it, the line.
    const std::string& error() const { return error_; }

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
    bool failed_ = false;
    std::string error_;
};

}  // namespace varnel
