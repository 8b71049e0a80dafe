#pragma once
// String validation: the markup scanner over all lines of a label with the
// validation flag set, so nothing is measured, buffered or drawn and no metrics
// object is needed.

#include <cstdint>

#include "qvtex/TexGroups.hh"
#include "qvtex/TexPassSettings.hh"
#include "qvtex/TexScanner.hh"

namespace qvtex {

template <class C, class S>
class TexValidation {
  public:
    TexValidation(TexPassMode& pass, TexGroupStack<C, S>& groups, TexScanner<C, S>& scanner)
        : pass_(pass), groups_(groups), scanner_(scanner) {}
    TexValidation(const TexValidation&) = delete;
    TexValidation& operator=(const TexValidation&) = delete;

    // 0 when the lines, taken as one text, are well-formed; -1 otherwise.
    int32_t validateStrings(const C* const* strings, int count);

  private:
    TexPassMode& pass_;
    TexGroupStack<C, S>& groups_;
    TexScanner<C, S>& scanner_;
};

}  // namespace qvtex
