// The JUnit export of any record the reader takes is well-formed XML (expat parses it).
#include <expat.h>

#include <cstddef>
#include <cstdint>

#include "record/record_export.h"
#include "record_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto rec = fuzzRecord(data, size);
    if (!rec) return 0;
    const std::string xml = record::junitXml({*rec, *rec});
    XML_Parser parser = XML_ParserCreate("UTF-8");
    const bool ok =
        XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) != XML_STATUS_ERROR;
    std::string why = ok ? "" : XML_ErrorString(XML_GetErrorCode(parser));
    why += " at line " + std::to_string(XML_GetCurrentLineNumber(parser));
    XML_ParserFree(parser);
    if (!ok) fuzzFail(why.c_str(), xml);
    return 0;
}
