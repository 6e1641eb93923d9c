// Binary property lists built by hand, for shapes a writer would never produce: objects referred to from
// many places, cycles, deep chains. Every object is an array of references (4-byte references and
// offsets); an empty list is an empty array.
#pragma once

#include <QtCore/QByteArray>

#include <cstdint>
#include <vector>

QByteArray BinaryPlistOfArrays(const std::vector<std::vector<uint32_t>>& arrays, uint32_t top);

// Arrays 0 to levels-1, each holding the next one twice, the last one empty: a few bytes per level that
// expand to 2^levels objects.
QByteArray BinaryPlistDoubling(uint32_t levels);
