#include "TinyXML/QRV_Framework_XML_RecoveringParser.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_LateLibrary.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QtCore/QString>

#include <cstring>
#include <limits>
#include <memory>

namespace {

// libxml2 is loaded with the first broken answer, not by every start (docs/ARCHITECTURE.md, "Libraries
// loaded on first use").
// clang-format off
#define QRV_XML2_FUNCTIONS(X)  \
    X(xmlInitParser)           \
    X(xmlNewParserCtxt)        \
    X(xmlFreeParserCtxt)       \
    X(xmlCtxtReadMemory)       \
    X(xmlDocGetRootElement)    \
    X(xmlFreeDoc)
// clang-format on

struct XML2 {
    QRV_XML2_FUNCTIONS(QRV_LATE_FUNCTION)
};

// libxml2, its global tables set up once (threads that parse at once must not race there); nothing,
// with the reason in error, when it cannot be loaded.
const XML2* xml2(QString* error) {
    static XML2 table;
    static const QString failure = [] {
        QString why = QRV_LateLibrary_Open("libxml2.so.2", {QRV_XML2_FUNCTIONS(QRV_LATE_SYMBOL)});
        if (why.isEmpty()) table.xmlInitParser();
        return why;
    }();
    return QRV_LateLibrary_Table(table, failure, error);
}

// The length of the well-formed UTF-8 sequence at p (at most n bytes left), or 0.
int utf8SequenceLength(const unsigned char* p, qsizetype n) {
    const unsigned char lead = p[0];
    int length = 0;
    char32_t least = 0;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    if (n < length) return 0;
    char32_t code = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// libxml2 keeps the bytes of a document that is not the UTF-8 it claims as they came; each byte that
// is not part of a UTF-8 sequence is read as the Latin-1 character it most likely is.
QString textOf(const xmlChar* text) {
    if (!text) return QStringLiteral("");
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const qsizetype n = qsizetype(std::strlen(reinterpret_cast<const char*>(text)));
    QString result;
    result.reserve(n);
    for (qsizetype i = 0; i < n;) {
        const int length = utf8SequenceLength(p + i, n - i);
        if (length == 0) {
            result += QChar(char16_t(p[i]));
            ++i;
            continue;
        }
        result += QString::fromUtf8(reinterpret_cast<const char*>(p + i), length);
        i += length;
    }
    return result;
}

QString nameOf(const xmlNode* node) {
    const QString local = textOf(node->name);
    if (node->ns && node->ns->prefix) return textOf(node->ns->prefix) + QLatin1Char(':') + local;
    return local;
}

// An attribute's value from its text children only: an entity reference is left out rather than
// expanded.
QString attributeValue(const xmlAttr* attribute) {
    QString value;
    for (const xmlNode* child = attribute->children; child; child = child->next)
        if (child->type == XML_TEXT_NODE) value += textOf(child->content);
    return value;
}

QRV_Framework_XML_ElementRef buildElement(const xmlNode* node, int depth) {
    auto element = std::make_shared<QRV_Framework_XML_Element>(nameOf(node));
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        element->QRV_Framework_XML_Element_AddAttribute(std::make_shared<QRV_Framework_XML_Attribute>(
            textOf(attribute->name), attributeValue(attribute)));
    }
    if (depth >= QRV_Framework_XML_MaximumDepth) return element;
    for (const xmlNode* child = node->children; child; child = child->next) {
        switch (child->type) {
        case XML_ELEMENT_NODE:
            element->QRV_Framework_XML_Element_AddChild(buildElement(child, depth + 1));
            break;
        case XML_TEXT_NODE: {
            // As TinyXML reads text: runs of whitespace condensed, blank texts left out.
            const QString text = textOf(child->content).simplified();
            if (!text.isEmpty())
                element->QRV_Framework_XML_Element_AddChild(std::make_shared<QRV_Framework_XML_Text>(text));
            break;
        }
        case XML_CDATA_SECTION_NODE:
            element->QRV_Framework_XML_Element_AddChild(
                std::make_shared<QRV_Framework_XML_Text>(textOf(child->content)));
            break;
        default: // comments, processing instructions, unexpanded entity references
            break;
        }
    }
    return element;
}

struct FirstError {
    int line = 0;
    QString message;
};

void keepFirstError(void* userData, xmlErrorPtr error) {
    auto* context = static_cast<xmlParserCtxtPtr>(userData);
    auto* first = context ? static_cast<FirstError*>(context->_private) : nullptr;
    if (!first || !error || !first->message.isNull()) return;
    first->line = error->line;
    first->message = textOf(reinterpret_cast<const xmlChar*>(error->message)).trimmed();
}

// Of a parse that found the library.
struct ContextFree {
    void operator()(xmlParserCtxt* context) const { xml2(nullptr)->xmlFreeParserCtxt(context); }
};
struct DocumentFree {
    void operator()(xmlDoc* document) const { xml2(nullptr)->xmlFreeDoc(document); }
};

} // namespace

QRV_Framework_XML_ElementRef QRV_Framework_XML_Document_LoadRecovering(const QByteArray& bytes) {
    if (bytes.size() > std::numeric_limits<int>::max()) return nullptr;
    QString missing;
    const XML2* lib = xml2(&missing);
    if (!lib) {
        QRV_Log(QRV_Log_Error, "Unable to parse: %@", missing);
        return nullptr;
    }

    std::unique_ptr<xmlParserCtxt, ContextFree> context(lib->xmlNewParserCtxt());
    if (!context) {
        QRV_Log(QRV_Log_Error, "Unable to parse: no parser");
        return nullptr;
    }
    FirstError first;
    context->_private = &first;
    // The context's own handler table: errors are collected here instead of going to standard error.
    context->sax->serror = keepFirstError;
    // No XML_PARSE_NOENT (entities stay references), no DTD loading, no network.
    const int options = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, DocumentFree> document(lib->xmlCtxtReadMemory(
        context.get(), bytes.constData(), int(bytes.size()), nullptr, nullptr, options));
    if (!first.message.isNull())
        QRV_Log(QRV_Log_Error, "Unable to parse: line %d, %@", first.line, first.message);
    const xmlNode* root = document ? lib->xmlDocGetRootElement(document.get()) : nullptr;
    if (!root) {
        if (first.message.isNull())
            QRV_Log(QRV_Log_Error, "Unable to parse: line %d, %s", 1, "No root element");
        return nullptr;
    }
    return buildElement(root, 1);
}
