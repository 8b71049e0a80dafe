#pragma once
// One complete DVI file as the TeX engine wrote it: an owned byte array.

#include <cstddef>

#include "qvgraphics_export.h"

namespace qvlatex {

class QVGRAPHICS_EXPORT DVI {
  public:
    // An empty object: getData() is null, getLength() is 0.
    DVI();
    // Copies length bytes from data into a buffer of its own (allocated even
    // when length is 0); the caller keeps data. A null data gives length zero
    // bytes. Throws std::bad_alloc when the copy cannot be allocated.
    DVI(unsigned char* data, size_t length);
    // Frees the bytes.
    ~DVI();

    // Copying would leave two owners of one buffer; make a copy by
    // constructing a DVI from another's getData() and getLength().
    DVI(const DVI&) = delete;
    DVI& operator=(const DVI&) = delete;

    // The bytes (null in an empty object) and their count. The bytes are not
    // validated: a DVI may hold anything.
    unsigned char* getData() const;
    size_t getLength() const;

    // Frees the current bytes and takes data over without copying; data must
    // come from array new, or be null (readers treat a null buffer as empty,
    // whatever length says).
    void setDataAndLength(unsigned char* data, size_t length);

  private:
    unsigned char* data;
    size_t length;
};

}  // namespace qvlatex
