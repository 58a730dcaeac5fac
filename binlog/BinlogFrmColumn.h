// A binary-log definition's column taken from a .frm field.
#pragma once
#include "binlog/BinLogInfo.h"
#include "schema/FrmFile.h"

namespace velquor {

// Its name, type, lengths, flags and default text.
void BinColumnFromFrmField(tempBinColumnInfo& c, const FrmFieldInfo& f);

}  // namespace velquor
