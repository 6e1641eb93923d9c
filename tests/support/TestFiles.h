// Files that tests lay out for the code under test.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// Writes the bytes to the file (replacing it), making its folder first; a failure fails the calling test.
void writeTestFile(const QString& path, const QByteArray& bytes);
