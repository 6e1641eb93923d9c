// A system library that a start does not need, loaded on its first use instead of by the program's
// loader: its few functions are called through a table of pointers that keeps the types of the library's
// own header.
//
//     #define ZLIB_FUNCTIONS(X) X(zlibVersion) X(crc32)
//     struct ZLib { ZLIB_FUNCTIONS(QRV_LATE_FUNCTION) };
//     const ZLib* zlib(QString* error) {
//         static ZLib table;
//         static const QString failure = QRV_LateLibrary_Open("libz.so.1",
//         {ZLIB_FUNCTIONS(QRV_LATE_SYMBOL)});
//         return QRV_LateLibrary_Table(table, failure, error);
//     }
//
// QRV_LATE_SYMBOL names the table "table". The library stays loaded for the rest of the process; a
// function is looked up in it and in the libraries it brought, so a GLib-based library's table may hold
// GLib's own functions too.
#pragma once

#include <QtCore/QString>

#include <initializer_list>

struct QRV_LateSymbol {
    const char* name;
    void** slot;
};

#define QRV_LATE_FUNCTION(name) decltype(&::name) name = nullptr;
#define QRV_LATE_SYMBOL(name) QRV_LateSymbol{#name, reinterpret_cast<void**>(&table.name)},

// Loads the library (a soname such as "libcurl.so.4") and fills every slot. On failure it answers why (the
// library that cannot be loaded, or the first function it lacks) and leaves every slot empty; otherwise
// it answers an empty text.
QString QRV_LateLibrary_Open(const char* soname, std::initializer_list<QRV_LateSymbol> symbols);

// What a caller's table function answers: the table once its library was opened, or nothing with the
// reason (QRV_LateLibrary_Open's answer) in error.
template <class Table>
const Table* QRV_LateLibrary_Table(const Table& table, const QString& failure, QString* error) {
    if (failure.isEmpty()) return &table;
    if (error) *error = failure;
    return nullptr;
}
