#include "common/lstring_manager_internal.h"
#include "common/lstring_manager_unit.h"

void lstring_internal::FreeReferenceTablesImpl() {}
