// This machine's code page service: pages are ICU converters, and the facts
// the narrow engine asks per byte are computed once per page into a table.

#include "host/codePage.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host/text/codePageTable.hh"

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#include <locale.h>
#endif

namespace host {
namespace {

// Used when the locale's code set is not a converter ICU knows.
constexpr const char* kFallbackCodePage = "windows-1252";
// Aliases tried, in order, for a page selected by number.
constexpr const char* kNumberAliasPrefixes[] = {"windows-", "cp", "ibm-"};

struct ConverterCloser {
    void operator()(UConverter* cnv) const { ucnv_close(cnv); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr openConverter(const std::string& name) {
    // An empty name would open ICU's default converter; an embedded zero
    // would silently select a different name.
    if (name.empty() || name.find('\0') != std::string::npos) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr cnv(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    return cnv;
}

// A byte leads a two-byte character when the converter takes it without
// producing anything and waits for more input.
void findLeadBytes(UConverter* cnv, CodePageTable& table) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    bool any = false;
    for (int b = 0; b < 256; ++b) {
        ucnv_resetToUnicode(cnv);
        const char byte = static_cast<char>(b);
        const char* source = &byte;
        UChar out[4];
        UChar* target = out;
        status = U_ZERO_ERROR;
        ucnv_toUnicode(cnv, &target, out + 4, &source, &byte + 1, nullptr, false, &status);
        table.lead[b] = U_SUCCESS(status) && source == &byte + 1 && target == out;
        any = any || table.lead[b];
    }
    table.multiByte = any;
    if (!any) std::fill(std::begin(table.lead), std::end(table.lead), false);
}

std::unique_ptr<CodePageTable> buildTable(const std::string& name) {
    ConverterPtr cnv = openConverter(name);
    if (!cnv) return nullptr;
    auto table = std::make_unique<CodePageTable>();
    table->name = name;
    // Stateful and longer multi-byte encodings (UTF-8, EUC with three-byte
    // characters, GB18030, shift-code EBCDIC) have no lead/trail structure.
    const UConverterType type = ucnv_getType(cnv.get());
    if ((type == UCNV_MBCS || type == UCNV_DBCS) && ucnv_getMinCharSize(cnv.get()) == 1 &&
        ucnv_getMaxCharSize(cnv.get()) == 2) {
        findLeadBytes(cnv.get(), *table);
    }
    return table;
}

// Every table made stays alive to the end of the process, so readers holding
// a pointer to an older page never see it freed. One table per name.
class Registry {
  public:
    const CodePageTable* find(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = tables_.find(name);
        if (it != tables_.end()) return it->second.get();
        std::unique_ptr<CodePageTable> table = buildTable(name);
        if (!table) return nullptr;
        const CodePageTable* result = table.get();
        tables_.emplace(name, std::move(table));
        return result;
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<const CodePageTable>> tables_;
};

Registry& registry() {
    // Never destroyed: isLeadByte may still run while statics are torn down.
    static Registry* instance = new Registry;
    return *instance;
}

std::atomic<const CodePageTable*> current{nullptr};

const CodePageTable* findByNumber(int number) {
    for (const char* prefix : kNumberAliasPrefixes) {
        if (const CodePageTable* table = registry().find(prefix + std::to_string(number))) return table;
    }
    return nullptr;
}

// The code set of the user's locale, read without changing the process's own.
const CodePageTable* makeDefaultTable() {
    const CodePageTable* table = nullptr;
#ifdef _WIN32
    table = findByNumber(static_cast<int>(GetACP()));
#else
    if (locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        if (const char* codeset = nl_langinfo_l(CODESET, user)) table = registry().find(codeset);
        freelocale(user);
    }
    if (!table) {
        if (const char* codeset = nl_langinfo(CODESET)) table = registry().find(codeset);
    }
#endif
    if (!table) table = registry().find(kFallbackCodePage);
    if (!table) {
        // ICU without its data still has this algorithmic converter.
        table = registry().find("US-ASCII");
    }
    return table;
}

const CodePageTable& currentTable() {
    const CodePageTable* table = current.load(std::memory_order_acquire);
    if (table) return *table;
    static const CodePageTable* const defaultTable = makeDefaultTable();
    // Only when ICU cannot open even US-ASCII; never destroyed, like the rest.
    static const CodePageTable* const emptyTable = defaultTable ? nullptr : new CodePageTable;
    const CodePageTable* expected = nullptr;
    // A page selected meanwhile wins over the default.
    current.compare_exchange_strong(expected, defaultTable ? defaultTable : emptyTable, std::memory_order_acq_rel);
    return *current.load(std::memory_order_acquire);
}

bool select(const CodePageTable* table) {
    if (!table) return false;
    current.store(table, std::memory_order_release);
    return true;
}

}  // namespace

const CodePageTable& currentCodePageTable() { return currentTable(); }

bool setLocalCodePage(const std::string& converterName) { return select(registry().find(converterName)); }

bool setLocalCodePage(int windowsCodePage) { return select(findByNumber(windowsCodePage)); }

std::string localCodePage() { return currentTable().name; }

bool codePageIsMultiByte() { return currentTable().multiByte; }

bool isLeadByte(unsigned char byte) { return currentTable().lead[byte]; }

}  // namespace host
