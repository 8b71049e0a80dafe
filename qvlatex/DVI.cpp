/*
 * Holds one heap byte buffer and its length; the destructor and setDataAndLength free it with
 * array delete.
 */
#include "qvlatex/DVI.h"

#include <cstring>

namespace qvlatex {

DVI::DVI() : data(nullptr), length(0) {}

DVI::DVI(unsigned char* source, size_t count) : data(new unsigned char[count]()), length(count) {
    if (source != nullptr && count != 0) std::memcpy(data, source, count);
}

DVI::~DVI() { delete[] data; }

unsigned char* DVI::getData() const { return data; }

size_t DVI::getLength() const { return length; }

// newData must not be the buffer already held, since that is freed first.
void DVI::setDataAndLength(unsigned char* newData, size_t newLength) {
    delete[] data;
    data = newData;
    length = newLength;
}

}  // namespace qvlatex
