/*
 * Compiles patterns on first use, matches them against byte strings and reads the resulting groups
 * as numbers or text. The match functions first make sure the text ends in a NUL, then go through
 * matchLocked, which fetches the compiled pattern from the shared cache and copies the groups out.
 * One mutex guards both the cache and the matching, and it is taken separately for each of the two
 * steps. Callers have to check for an empty list before reading a group, because any index is out
 * of range there and ends in an assertion.
 */
#include "Text/QRV_Framework_Regex.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QStringDecoder>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// Room for the whole match and 31 groups.
constexpr std::size_t kMaxPositions = 32;

// The regex lock is a leaf lock: nothing is logged, asserted or locked while it is held.
std::mutex& regexLock() {
    static std::mutex lock;
    return lock;
}

// Compiled patterns live as long as the process: the program's patterns are a fixed set of literals.
std::unordered_map<std::string, regex_t*>& regexCache() {
    // Allocated and never deleted, so the cache stays usable while other static objects are
    // destroyed at exit.
    static auto* cache = new std::unordered_map<std::string, regex_t*>();
    return *cache;
}

bool isValidUtf8(const char* bytes, qsizetype size) {
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work when the result is converted to a QString, so this variable is
    // needed before hasError() can tell anything.
    const QString text = decoder.decode(QByteArrayView(bytes, size));
    return !decoder.hasError();
}

QVariantList matchLocked(const char* pattern, const char* text) {
    // Has to happen before the lock below: this call takes the same mutex, which is not recursive.
    const regex_t* compiled = QRV_Framework_GetCompiledRegex(pattern);
    regmatch_t positions[kMaxPositions];
    std::size_t groups = 0;
    int status = 0;
    {
        std::lock_guard<std::mutex> lock(regexLock());
        status = regexec(compiled, text, kMaxPositions, positions, REG_NOTEOL);
        groups = compiled->re_nsub;
    }
    // A failure inside regexec is answered like a text that does not match.
    if (status != 0) return QVariantList();
    QVariantList result;
    result.reserve(qsizetype(groups + 1));
    // Entry 0 is the whole match, hence the inclusive bound. The cache admits at most 31 groups,
    // so the index stays within the 32 positions.
    for (std::size_t i = 0; i <= groups; ++i) {
        // With "(a)|(b)" on the text "b", group 1 has the offset -1 and becomes the null marker,
        // which keeps group 2 at index 2.
        if (positions[i].rm_so < 0) {
            result.append(QRV::null());
        } else {
            result.append(QByteArray(text + positions[i].rm_so, qsizetype(positions[i].rm_eo - positions[i].rm_so)));
        }
    }
    return result;
}

// The group's bytes; nothing (logged) for a group that took no part. An index outside the groups is the
// caller's mistake.
std::optional<QByteArray> groupBytes(const QVariantList& groups, int index, const char* reader) {
    if (index < 0 || index >= groups.size()) {
        QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, "Misc/Regex", __LINE__,
                                    QRV_Format("%s: group %d of %d", reader, index, int(groups.size())));
    }
    const QVariant& entry = groups.at(index);
    if (!QRV::isData(entry)) {
        QRV_Log(QRV_Log_Error, "%s: group %d took no part in the match", reader, index);
        return std::nullopt;
    }
    return entry.toByteArray();
}

}  // namespace

const regex_t* QRV_Framework_GetCompiledRegex(const char* pattern) {
    if (!pattern) QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, "Misc/Regex", __LINE__);
    const std::string key(pattern);
    // Checked before the lock is taken, since a failed assertion logs.
    if (!isValidUtf8(key.data(), qsizetype(key.size())))
        QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, "Misc/Regex", __LINE__,
                                    QByteArray::fromStdString(key));
    int status = 0;
    char error[256] = {0};
    std::size_t groups = 0;
    regex_t* compiled = nullptr;
    {
        std::lock_guard<std::mutex> lock(regexLock());
        auto& cache = regexCache();
        const auto found = cache.find(key);
        // The pointer stays good after the lock is released: entries are not removed, and growth
        // of the map moves only the pointers, not the regex_t objects.
        if (found != cache.end()) return found->second;
        auto* fresh = new regex_t;
        // Compiled under the lock, so two threads asking for the same new pattern cannot both add
        // it.
        status = regcomp(fresh, pattern, REG_EXTENDED | REG_ICASE);
        if (status == 0 && fresh->re_nsub < kMaxPositions) {
            cache.emplace(key, fresh);
            compiled = fresh;
        } else {
            if (status != 0) regerror(status, fresh, error, sizeof error);
            else groups = fresh->re_nsub;
            // Only a successful regcomp leaves something for regfree to release; after a failure
            // the object's contents are undefined.
            if (status == 0) regfree(fresh);
            delete fresh;
        }
    }
    if (!compiled) {
        // Outside the lock: the assertion logs.
        const QString reason = status != 0 ? QString::fromUtf8(error)
                                           : QStringLiteral("%1 groups, at most 31").arg(qulonglong(groups));
        QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, "Misc/Regex", __LINE__,
                                    QString::fromUtf8(pattern) + QStringLiteral(": ") + reason);
    }
    return compiled;
}

QVariantList QRV_Framework_Regex_Match_CString(const char* pattern, const char* text) {
    if (!text) QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, "Misc/Regex", __LINE__);
    return matchLocked(pattern, text);
}

QVariantList QRV_Framework_Regex_Match_CString(const char* pattern, const QString& text) {
    // Kept in a variable so that the bytes outlive the match, which works on a pointer into them.
    const QByteArray bytes = text.toUtf8();
    return matchLocked(pattern, bytes.constData());
}

QVariantList QRV_Framework_Regex_Match_Data(const char* pattern, const QByteArray& data) {
    // Matched as a C string: up to the first NUL. Without a final NUL the bytes are copied into a buffer
    // of our own, which Qt terminates (raw data handed to a QByteArray need not be).
    if (data.isEmpty() || data.back() != '\0') {
        const QByteArray terminated(data.constData(), data.size());
        return matchLocked(pattern, terminated.constData());
    }
    return matchLocked(pattern, data.constData());
}

std::optional<int> QRV_Framework_Regex_GetInteger(const QVariantList& groups, int index) {
    const std::optional<QByteArray> bytes = groupBytes(groups, index, "QRV_Framework_Regex_GetInteger");
    if (!bytes) return std::nullopt;
    if (bytes->isEmpty()) return 0;
    const char* begin = bytes->constData();
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(begin, &end, 10);
    // Refuses text without digits and text with a rest: "12a" stops at the "a", and even "12 "
    // fails on its trailing blank.
    if (end == begin || *end != '\0') {
        QRV_Log(QRV_Log_Error, "Not a number: \"%@\"", QString::fromUtf8(*bytes));
        return std::nullopt;
    }
    // The bits are kept and read as signed, so "4294967295" and "-1" both give -1.
    return int(quint32(value));
}

std::optional<QString> QRV_Framework_Regex_GetString(const QVariantList& groups, int index) {
    const std::optional<QByteArray> bytes = groupBytes(groups, index, "QRV_Framework_Regex_GetString");
    if (!bytes) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        QRV_Log(QRV_Log_Error, "Not UTF-8: %@", *bytes);
        return std::nullopt;
    }
    if (text.isNull()) text = QLatin1String("");
    return text;
}
