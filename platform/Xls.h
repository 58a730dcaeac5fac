// An .xls workbook writer: BIFF8 records inside an OLE compound file (stream "Workbook").
#pragma once
#include <string>

namespace velquor {

class XlsBook {
public:
    XlsBook() = default;
};

}  // namespace velquor
