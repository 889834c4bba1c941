/*
 * Builds index paths from a schema's element names and escapes values for them; for quotes,
 * RecordPrefix gives "devis.devis-code=", to be followed by an escaped code.
 */
#include "server/record_schema.h"

#include "common/lstring_manager_unit.h"

std::string TRecordSchema::RecordsPath() const {
  return std::string(fContainer) + "." + std::string(fRecord);
}

std::string TRecordSchema::RecordPrefix() const {
  return RecordsPath() + "-code=";
}

std::string TRecordSchema::FieldListPath(std::string_view aField) const {
  return RecordsPath() + "." + std::string(aField);
}

std::string EscapePathValue(std::string_view aValue) {
  return SM.EscapeChars(aValue, CONST_PATH_ESCAPED_CHARS);
}
