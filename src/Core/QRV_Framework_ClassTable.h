// Classes looked up by name, and the class table through which every framework class joins the system.
//
// A class takes part by registering a QRV_Framework_Class under its name (explicitly, from the
// registration functions that the program calls before start-up; see
// Sources/QRV_Framework_RegisterClasses.h). The class table is a
// constant ordered list of names with run-mode masks; the walk sets up, in table order, every row whose
// class is registered and answers the class-table set-up. Rows whose class is not part of the build are
// passed over, so the table can name classes that later parts of the program bring.
#pragma once

#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <span>

struct QRV_Framework_Class {
    QString name;
    // `QRV_Framework_Init:`, the class-table set-up, given the class named by the row (a subclass row
    // reaches its base class's set-up with the subclass as argument). Empty: the class does not answer it.
    std::function<bool(const QRV_Framework_Class&)> init;
    // The argument-less `QRV_Framework_Init`, reserved for the privileged service's command classes and
    // the project's own class list. A class-table row whose class answers it is a programming error.
    std::function<bool()> initPlain;
    // Makes an instance, for set-ups that create one object of the class they are given.
    std::function<std::shared_ptr<QRV_Object>()> create;
    // Further class operations by name ("Move", "Uninstall:"); arguments and answer are values.
    std::map<QString, std::function<QVariant(const QVariantList&)>> operations;

    bool answers(const QString& operation) const { return operations.count(operation) != 0; }
    QVariant perform(const QString& operation, const QVariantList& arguments = {}) const;
};

using QRV_Framework_ClassRef = std::shared_ptr<const QRV_Framework_Class>;

namespace QRV_Framework_ClassRegistry {
// Adds a class; registering a name twice is a programming error. Thread-safe.
void Register(QRV_Framework_Class cls);
// The class of that name, or nullptr when it is not part of the program. Thread-safe.
QRV_Framework_ClassRef Find(const QString& name);
// For tests that build their own sets of classes.
void Unregister(const QString& name);
} // namespace QRV_Framework_ClassRegistry

// One row of the class table: the class name and the run modes it takes part in (bit 1 << run mode).
struct QRV_Framework_ClassTableRow {
    const char* name;
    unsigned mask;
};

// The class table, in set-up order.
std::span<const QRV_Framework_ClassTableRow> QRV_Framework_ClassList();

// The run modes.
enum : int {
    QRV_Framework_RunMode_None = 0,
    QRV_Framework_RunMode_Normal = 1,
    QRV_Framework_RunMode_UninstallOnly = 2,
};

// The outcome of a class-table walk.
struct QRV_Framework_ClassWalk {
    bool ok = true;
    QString failedClass;    // the row that answered NO
    QStringList setUp;      // rows whose set-up ran, in order
    QStringList skipped;    // rows passed over (not in this run mode, no class, or no set-up)
};

// Walks the given rows for the run mode. A row whose set-up answers NO stops the walk.
QRV_Framework_ClassWalk QRV_Framework_WalkClassTable(std::span<const QRV_Framework_ClassTableRow> rows, int runMode);

// The walk of the class table for the current run mode; NO when a row answered NO (logged as an error).
bool InitClasses();
