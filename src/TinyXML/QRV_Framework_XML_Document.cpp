#include "TinyXML/QRV_Framework_XML_Document.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>
#include <QtCore/QStringEncoder>

#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Builds the tree while TinyXML walks its document: a stack of open elements, the first top-level
// element being the root. A null entry on the stack stands for an element that is left out with its
// content (a second top-level element, or one whose name is not UTF-8).
class TreeBuilder : public TiXmlVisitor {
public:
    QRV_Framework_XML_ElementRef root;
    // With allTopLevel every top-level element is kept here (a fragment); root is the first.
    bool allTopLevel = false;
    std::vector<QRV_Framework_XML_ElementRef> topLevel;

    bool VisitEnter(const TiXmlElement& tiny, const TiXmlAttribute* attribute) override {
        const bool parentSkipped = !m_stack.empty() && !m_stack.back();
        if (parentSkipped || (m_stack.empty() && root && !allTopLevel)) {
            m_stack.push_back(nullptr);
            return false;
        }
        auto element = QRV_Framework_XML_Element::QRV_Framework_XML_Element_Init(tiny);
        m_stack.push_back(element);
        if (!element) return false;
        if (m_stack.size() == 1) {
            if (!root) root = element;
            topLevel.push_back(element);
        } else
            m_stack[m_stack.size() - 2]->QRV_Framework_XML_Element_AddChild(element);
        for (; attribute; attribute = attribute->Next())
            if (auto made = QRV_Framework_XML_Attribute::QRV_Framework_XML_Attribute_Init(*attribute))
                element->QRV_Framework_XML_Element_AddAttribute(made);
        return true;
    }

    bool VisitExit(const TiXmlElement&) override {
        if (!m_stack.empty()) m_stack.pop_back();
        return true;
    }

    bool Visit(const TiXmlText& tiny) override {
        if (m_stack.empty() || !m_stack.back()) return true;
        auto text = QRV_Framework_XML_Text::QRV_Framework_XML_Text_Init(tiny);
        // A text that is not UTF-8 ends the visit of its element's remaining children.
        if (!text) return false;
        m_stack.back()->QRV_Framework_XML_Element_AddChild(text);
        return true;
    }

private:
    std::vector<QRV_Framework_XML_ElementRef> m_stack;
};

QRV_Framework_XML_ElementRef buildTree(const TiXmlDocument& document) {
    TreeBuilder builder;
    document.Accept(&builder);
    return builder.root;
}

// Estimates how deep the document nests, never less than TinyXML would recurse: every start tag that is
// not self-closing opens a level, every end tag closes one; comments, CDATA, declarations and
// processing instructions are stepped over. Answers the 1-based line where the limit is passed, or 0.
int lineBeyondDepth(const char* p, int limit) {
    int depth = 0;
    int line = 1;
    auto skipPast = [&](const char* end) {
        const size_t n = std::strlen(end);
        while (*p && std::strncmp(p, end, n) != 0) {
            if (*p == '\n') ++line;
            ++p;
        }
        if (*p) p += n;
    };
    while (*p) {
        if (*p == '\n') ++line;
        if (*p != '<') {
            ++p;
            continue;
        }
        if (std::strncmp(p, "<!--", 4) == 0) {
            skipPast("-->");
        } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
            skipPast("]]>");
        } else if (p[1] == '?' || p[1] == '!') {
            skipPast(">");
        } else if (p[1] == '/') {
            if (depth > 0) --depth;
            skipPast(">");
        } else {
            char quote = 0;
            char last = 0;
            ++p;
            while (*p && (quote || *p != '>')) {
                if (*p == '\n') ++line;
                if (quote) {
                    if (*p == quote) quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                }
                last = *p++;
            }
            if (*p) ++p;
            if (last != '/' && ++depth > limit) return line;
        }
    }
    return 0;
}

constexpr std::size_t kUTF8LongestSequence = 4;

QRV_Framework_XML_ElementRef parse(const char* text, TiXmlEncoding encoding, const QString& path,
                                   std::vector<QRV_Framework_XML_ElementRef>* fragment = nullptr,
                                   bool* parsed = nullptr) {
    if (parsed) *parsed = false;
    auto logError = [&](int line, const char* description) {
        if (path.isNull())
            QRV_Log(QRV_Log_Error, "Unable to parse: line %d, %s", line, description);
        else
            QRV_Log(QRV_Log_Error, "Unable to read \"%@\": line %d, %s", path, line, description);
    };
    if (const int line = lineBeyondDepth(text, QRV_Framework_XML_MaximumDepth)) {
        logError(line, "Elements nested too deeply");
        return nullptr;
    }
    // In UTF-8 TinyXML steps over a whole sequence by its lead byte without looking at the bytes it
    // skips, so a text that ends inside a sequence ("<a>\xdd") would be read past its terminating NUL.
    // NULs for the longest sequence, and as many again for the parser's own steps after it, keep every
    // such read inside the buffer, where the parser then finds the end of the text.
    const std::size_t length = std::strlen(text);
    std::vector<char> padded(length + 1 + 2 * kUTF8LongestSequence, '\0');
    std::memcpy(padded.data(), text, length);
    TiXmlDocument document;
    document.Parse(padded.data(), nullptr, encoding);
    if (document.Error()) {
        logError(document.ErrorRow(), document.ErrorDesc());
        return nullptr;
    }
    if (parsed) *parsed = true;
    if (fragment) {
        TreeBuilder builder;
        builder.allTopLevel = true;
        document.Accept(&builder);
        *fragment = std::move(builder.topLevel);
        return builder.root;
    }
    auto root = buildTree(document);
    if (!root) logError(1, "No root element");
    return root;
}

} // namespace

QString QRV_Framework_XML_TextToString(const char* text) {
    if (!text) return QString();
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString string = decoder(QByteArrayView(text));
    if (decoder.hasError()) return QString();
    if (string.isNull()) string = QStringLiteral("");
    return string;
}

bool QRV_Framework_XML_StringToText(const QString& string, std::string* utf8) {
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder(string);
    if (encoder.hasError()) return false;
    utf8->assign(bytes.constData(), size_t(bytes.size()));
    return true;
}

QRV_Framework_XML_ElementRef QRV_Framework_XML_Document_LoadFromFile(const QString& path) {
    QFile file(path);
    if (!QFileInfo::exists(path)) return nullptr;
    if (!file.open(QIODevice::ReadOnly)) {
        QRV_Log(QRV_Log_Error, "Unable to read \"%@\": line %d, %s", path, 0, file.errorString());
        return nullptr;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        QRV_Log(QRV_Log_Error, "Unable to read \"%@\": line %d, %s", path, 0, file.errorString());
        return nullptr;
    }
    // As TinyXML's own file loader does: the text ends at the first NUL, and CR LF or a lone CR become LF.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    QByteArray normalized;
    normalized.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            normalized += '\n';
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            normalized += bytes[i];
        }
    }
    return parse(normalized.constData(), TIXML_DEFAULT_ENCODING, path);
}

QRV_Framework_XML_ElementRef QRV_Framework_XML_Document_LoadFromString(const QString& string) {
    const QByteArray utf8 = string.toUtf8();
    return parse(utf8.constData(), TIXML_ENCODING_UTF8, QString());
}

QRV_Framework_XML_ElementRef QRV_Framework_XML_Document_LoadFromCString(const char* string) {
    QRV_Assert(string);
    return parse(string, TIXML_DEFAULT_ENCODING, QString());
}

QRV_Framework_XML_ElementRef QRV_Framework_XML_Document_LoadFromCString(const QByteArray& bytes) {
    return parse(bytes.constData(), TIXML_DEFAULT_ENCODING, QString());
}

std::optional<std::vector<QRV_Framework_XML_ElementRef>>
QRV_Framework_XML_Document_LoadFragment(const QByteArray& utf8) {
    if (utf8.contains('\0')) return std::nullopt;
    std::vector<QRV_Framework_XML_ElementRef> elements;
    // An empty fragment is well-formed: TinyXML calls it an error ("Document empty").
    if (utf8.trimmed().isEmpty()) return elements;
    bool parsed = false;
    parse(utf8.constData(), TIXML_ENCODING_UTF8, QString(), &elements, &parsed);
    if (!parsed) return std::nullopt;
    return elements;
}

std::optional<QByteArray> QRV_Framework_XML_Serialize(const QRV_Framework_XML_ElementRef& root,
                                                      const QRV_Framework_XML_CommentRef& comment) {
    QRV_Assert(root);
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    if (comment) {
        document.LinkEndChild(new TiXmlComment("-*- xml -*-"));
        document.LinkEndChild(new TiXmlComment(
            "This is a machine generated and maintained file. Know what to expect before making changes"));
        TiXmlNode* tiny = comment->_QRV_Framework_XML_CreateTiny();
        if (!tiny) return std::nullopt;
        document.LinkEndChild(tiny);
    }
    TiXmlNode* tinyRoot = root->_QRV_Framework_XML_CreateTiny();
    if (!tinyRoot) return std::nullopt;
    document.LinkEndChild(tinyRoot);

    // TinyXML prints to a C stream; a memory stream gives the very same bytes without a pipe.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    if (!stream) {
        QRV_Log(QRV_Log_Error, "open_memstream: %s", std::strerror(errno));
        return std::nullopt;
    }
    document.Print(stream);
    const bool failed = std::ferror(stream) != 0;
    const bool closeFailed = std::fclose(stream) != 0;
    std::optional<QByteArray> result;
    if (!failed && !closeFailed && buffer) result = QByteArray(buffer, qsizetype(size));
    std::free(buffer);
    return result;
}
